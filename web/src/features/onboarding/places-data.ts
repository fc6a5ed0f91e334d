import { SUPPORTED_COUNTRIES } from "../../lib/countries.ts";
import type { PlaceData } from "./places.ts";

// The countries the civic pages cover, without states or cities, until the
// full location data set is part of the build.
export const placeData: PlaceData = {
  countries: () => SUPPORTED_COUNTRIES.map((c) => ({ isoCode: c.slug.toUpperCase(), name: c.name })),
  statesOf: () => [],
  citiesOf: () => [],
};
