import { useTranslations, useLocale } from "../../lib/i18n.tsx";
import { formatIndicatorValue, gradientIdOf, INDICATOR_NOTES, sparklineOf, type MacroIndicator } from "./indicators.ts";

export function SparklineView({ indicator }: { indicator: MacroIndicator }) {
  const spark = sparklineOf(indicator.series, indicator.projection);
  if (!spark) return null;
  const gradient = gradientIdOf(indicator.code);
  return (
    <svg
      data-sparkline
      viewBox="0 0 100 40"
      preserveAspectRatio="none"
      aria-hidden="true"
      className="absolute inset-x-0 bottom-0 h-3/5 w-full text-white"
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="currentColor" stopOpacity="0.3" />
          <stop offset="1" stopColor="currentColor" stopOpacity="0" />
        </linearGradient>
      </defs>
      <polygon points={spark.area} fill={`url(#${gradient})`} />
      <polyline
        points={spark.line}
        fill="none"
        stroke="currentColor"
        strokeOpacity="0.55"
        strokeWidth="1.5"
        strokeLinejoin="round"
        strokeLinecap="round"
        vectorEffect="non-scaling-stroke"
      />
      {spark.projection && (
        <line
          data-projection
          {...spark.projection}
          stroke="currentColor"
          strokeOpacity="0.3"
          strokeWidth="1.5"
          strokeDasharray="2 2"
          vectorEffect="non-scaling-stroke"
        />
      )}
    </svg>
  );
}

export function IndicatorCard({ indicator }: { indicator: MacroIndicator }) {
  const t = useTranslations("countryDashboard");
  const locale = useLocale();
  const note = INDICATOR_NOTES[indicator.code];
  return (
    <li
      data-indicator={indicator.code}
      className="relative overflow-hidden rounded-2xl border border-white/10 bg-white/[0.02] p-4"
    >
      <SparklineView indicator={indicator} />
      <div className="relative">
        <div className="flex items-baseline justify-between gap-2 text-xs text-zinc-300">
          <span>{indicator.label}</span>
          {indicator.latest_year !== null && <span>{indicator.latest_year}</span>}
        </div>
        <p className="mt-2 text-xl font-semibold text-white">
          {formatIndicatorValue(indicator.latest, indicator.unit ?? "", locale)}
        </p>
        {note && <p className="mt-1 text-[11px] text-zinc-300">{t(note)}</p>}
      </div>
    </li>
  );
}
