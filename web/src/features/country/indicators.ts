// The economy tiles' figures: how a value reads in its unit, the note under
// each known indicator, and the trend line drawn behind a tile.

export interface SeriesPoint {
  year: number;
  value: number | null;
}

export interface MacroIndicator {
  code: string;
  label: string;
  unit: string;
  latest: number | null;
  latest_year: number | null;
  series?: SeriesPoint[];
  projection?: number | null;
}

/** The plain-language note under a known indicator: its key in the dashboard's texts. */
export const INDICATOR_NOTES: Readonly<Record<string, string>> = {
  "NY.GDP.MKTP.CD": "noteGdp",
  "NY.GDP.MKTP.KD.ZG": "noteGrowth",
  "FP.CPI.TOTL.ZG": "noteInflation",
  "SL.UEM.TOTL.ZS": "noteUnemployment",
  "GC.DOD.TOTL.GD.ZS": "noteDebt",
  "NE.TRD.GNFS.ZS": "noteTrade",
};

const SCALES: ReadonlyArray<[number, string]> = [
  [1e12, "T"],
  [1e9, "B"],
  [1e6, "M"],
];

export function formatIndicatorValue(value: number | null | undefined, unit: string, locale = "en"): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  const grouped = (n: number) => new Intl.NumberFormat(locale).format(n);
  if (unit === "US$") {
    const scale = SCALES.find(([size]) => Math.abs(value) >= size);
    return scale ? `$${(value / scale[0]).toFixed(1)}${scale[1]}` : `$${grouped(Math.round(value))}`;
  }
  if (unit.includes("%")) return `${value.toFixed(1)}%`;
  return grouped(value);
}

export interface Sparkline {
  /** The real points as "x,y x,y ...". */
  line: string;
  /** The filled area under the line, down to the bottom edge. */
  area: string;
  /** The dashed segment from the last real point to the projected one. */
  projection: { x1: number; y1: number; x2: number; y2: number } | null;
}

const round1 = (n: number) => Math.round(n * 10) / 10;

/** The trend line in a 100 × 40 box; null when fewer than two real points. */
export function sparklineOf(
  series: readonly SeriesPoint[] | undefined,
  projection: number | null | undefined,
): Sparkline | null {
  const real = (series ?? []).filter((p): p is { year: number; value: number } => typeof p.value === "number");
  if (real.length < 2) return null;
  const last = real[real.length - 1]!;
  const projected = typeof projection === "number" ? { year: last.year + 1, value: projection } : null;
  const all = projected ? [...real, projected] : real;
  const years = all.map((p) => p.year);
  const values = all.map((p) => p.value);
  const minYear = Math.min(...years);
  const minValue = Math.min(...values);
  const yearRange = Math.max(...years) - minYear || 1;
  const valueRange = Math.max(...values) - minValue || 1;
  const x = (year: number) => round1(((year - minYear) / yearRange) * 100);
  const y = (value: number) => round1(37 - ((value - minValue) / valueRange) * 34);
  const line = real.map((p) => `${x(p.year)},${y(p.value)}`).join(" ");
  return {
    line,
    area: `0,40 ${line} ${x(last.year)},40`,
    projection: projected
      ? { x1: x(last.year), y1: y(last.value), x2: x(projected.year), y2: y(projected.value) }
      : null,
  };
}

/** The gradient's id: "spark-" and the code's letters and digits. */
export const gradientIdOf = (code: string) => `spark-${code.replace(/[^A-Za-z0-9]/g, "")}`;
