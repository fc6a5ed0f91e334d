// The country, state and city of a report, from the location data set.
import { useMemo } from "react";
import type { PlaceData } from "../../lib/places.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import type { PlaceChoice } from "./feedback-records.ts";

const equal = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/**
 * The place once `country` is chosen: the state wished for, matched by code or name, and then the
 * city wished for, by name; a wish that matches nothing leaves that select, and what follows it, empty.
 */
export function placeFor(data: PlaceData, country: string, wish: { state?: string; city?: string } = {}): PlaceChoice {
  if (!country || !wish.state) return { country, state: "", city: "" };
  const state = data.statesOf(country).find((s) => equal(s.isoCode, wish.state!) || equal(s.name, wish.state!));
  if (!state) return { country, state: "", city: "" };
  const city = wish.city ? data.citiesOf(country, state.isoCode).find((c) => equal(c.name, wish.city!)) : undefined;
  return { country, state: state.isoCode, city: city?.name ?? "" };
}

const SELECT = "w-full appearance-none rounded-lg border border-white/15 bg-zinc-950 px-3 py-2 pe-8 text-sm text-white";

function Chevron() {
  return (
    <span aria-hidden="true" className="pointer-events-none absolute inset-y-0 end-3 flex items-center text-zinc-400">
      ⌄
    </span>
  );
}

export function LocationSelects({
  data,
  place,
  onChange,
}: {
  data: PlaceData | null;
  place: PlaceChoice;
  onChange: (next: PlaceChoice) => void;
}) {
  const t = useTranslations("civicFeedback");
  // The data set scans its whole city list for each question: ask once per choice.
  const countries = useMemo(() => data?.countries() ?? [], [data]);
  const states = useMemo(() => (data && place.country ? data.statesOf(place.country) : []), [data, place.country]);
  const cities = useMemo(
    () => (data && place.country && place.state ? data.citiesOf(place.country, place.state) : []),
    [data, place.country, place.state],
  );
  return (
    <div className="grid gap-3 sm:grid-cols-3">
      <div className="relative">
        <select
          aria-label={t("country")}
          value={place.country}
          onChange={(e) => onChange({ country: e.target.value, state: "", city: "" })}
          className={SELECT}
        >
          <option value="">{t("country")}</option>
          {countries.map((c) => (
            <option key={c.isoCode} value={c.isoCode}>
              {c.name}
            </option>
          ))}
        </select>
        <Chevron />
      </div>
      {states.length > 0 && (
        <div className="relative">
          <select
            aria-label={t("stateProvinceRegion")}
            value={place.state}
            onChange={(e) => onChange({ ...place, state: e.target.value, city: "" })}
            className={SELECT}
          >
            <option value="">{t("stateProvinceRegion")}</option>
            {states.map((s) => (
              <option key={s.isoCode} value={s.isoCode}>
                {s.name}
              </option>
            ))}
          </select>
          <Chevron />
        </div>
      )}
      {cities.length > 0 && (
        <div className="relative">
          <select
            aria-label={t("city")}
            value={place.city}
            onChange={(e) => onChange({ ...place, city: e.target.value })}
            className={SELECT}
          >
            <option value="">{t("city")}</option>
            {cities.map((c, i) => (
              <option key={`${c.name}-${i}`} value={c.name}>
                {c.name}
              </option>
            ))}
          </select>
          <Chevron />
        </div>
      )}
    </div>
  );
}
