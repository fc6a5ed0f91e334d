import { City, Country, State } from "country-state-city";
import type { PlaceData } from "./places.ts";

// The full location data set; the city list alone is megabytes, which is why
// this module is a chunk of its own (see places.ts).
export const placeData: PlaceData = {
  countries: () => Country.getAllCountries(),
  statesOf: (countryCode) => State.getStatesOfCountry(countryCode),
  citiesOf: (countryCode, stateCode) => City.getCitiesOfState(countryCode, stateCode),
};

// The data set unpacks its city list on the first question that names a country and a state
// (about 200 ms in chromium, 15 ms a question after): it is asked, for no place, while the page is idle.
if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
  window.requestIdleCallback(() => placeData.citiesOf("-", "-"));
}
