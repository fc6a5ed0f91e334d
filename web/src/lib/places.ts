// The location lists of the onboarding wizard and the civic feedback form. The
// data set behind them is large, so it is one chunk of its own, fetched by the
// pages that ask for a place and never with the main script.

export interface PlaceCountry {
  isoCode: string;
  name: string;
}

export interface PlaceState {
  isoCode: string;
  name: string;
  countryCode: string;
}

export interface PlaceCity {
  name: string;
}

/** What a location data set offers; the lists need not be sorted. */
export interface PlaceData {
  countries(): readonly PlaceCountry[];
  statesOf(countryCode: string): readonly PlaceState[];
  citiesOf(countryCode: string, stateCode: string): readonly PlaceCity[];
}

let loading: Promise<PlaceData> | null = null;
let loaded: PlaceData | null = null;

export function loadPlaces(): Promise<PlaceData> {
  loading ??= import("./places-data.ts").then((module) => (loaded = module.placeData));
  // A failed load may be tried again on the next mount.
  loading.catch(() => (loading = null));
  return loading;
}

/** The data set when it has already arrived. */
export function loadedPlaces(): PlaceData | null {
  return loaded;
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

export function statesOf(data: PlaceData, countryCode: string): PlaceState[] {
  return countryCode ? [...data.statesOf(countryCode)].sort(byName) : [];
}

export function citiesOf(data: PlaceData, countryCode: string, stateCode: string): PlaceCity[] {
  return countryCode && stateCode ? [...data.citiesOf(countryCode, stateCode)].sort(byName) : [];
}

/** The countries alone, for pages that ask for no more: a chunk far smaller than the whole data set. */
export function loadCountries(): Promise<readonly PlaceCountry[]> {
  return import("./places-countries.ts").then((module) => module.countries());
}
