import { City, Country, State } from "country-state-city";
import type { PlaceData } from "./places.ts";

// The full location data set; the city list alone is megabytes, which is why
// this module is a chunk of its own (see places.ts).
export const placeData: PlaceData = {
  countries: () => Country.getAllCountries(),
  statesOf: (countryCode) => State.getStatesOfCountry(countryCode),
  citiesOf: (countryCode, stateCode) => City.getCitiesOfState(countryCode, stateCode),
};
