// The countries of the location data set, without its states and cities (see places.ts).
import { Country } from "country-state-city";
import type { PlaceCountry } from "./places.ts";

export const countries = (): readonly PlaceCountry[] => Country.getAllCountries();
