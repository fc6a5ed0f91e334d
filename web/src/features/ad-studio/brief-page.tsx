// The brief: levers, counts, theme, formats and bias, and the button that starts a render.
import { useEffect, useId, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import {
  AUTO,
  CREATIVE_LEVERS,
  FORMATS,
  MAX_VARIANTS,
  ROTATED_LEVERS,
  buildBrief,
  combinations,
  spanned,
  variantCount,
  withMode,
  withValue,
  type BriefForm,
  type Lever,
  type LeverMode,
  type LeverSetting,
} from "./levers.ts";
import { startGeneration } from "./start-generation.ts";

export const REVIEW_DELAY_MS = 1200;

const CHIP = "rounded-full border px-3 py-1 text-xs disabled:opacity-40";
const chip = (lit: boolean) => `${CHIP} ${lit ? "border-white bg-white text-black" : "border-white/15 text-zinc-300"}`;

function LeverRow(props: {
  lever: Lever;
  setting: LeverSetting;
  onChange: (next: LeverSetting) => void;
  disabled: boolean;
}) {
  const { lever, setting, onChange, disabled } = props;
  const t = useTranslations("briefPanel");
  const labelId = useId();
  const modes: LeverMode[] = ["auto", "fix", "vary"];
  const lit = (value: string) =>
    setting.mode === "fix" ? setting.values[0] === value : setting.values.includes(value);
  return (
    <div role="group" aria-labelledby={labelId} className="flex flex-wrap items-center gap-2 py-1.5">
      <span id={labelId} className="w-[120px] shrink-0 text-xs text-zinc-400">
        {lever.label}
      </span>
      <span className="flex gap-1">
        {modes.map((mode) => (
          <button
            key={mode}
            type="button"
            disabled={disabled}
            aria-pressed={setting.mode === mode}
            onClick={() => onChange(withMode(setting, mode))}
            className={chip(setting.mode === mode)}
          >
            {mode}
          </button>
        ))}
      </span>
      {setting.mode !== "auto" &&
        lever.values.map((value) => (
          <button
            key={value}
            type="button"
            disabled={disabled}
            aria-pressed={lit(value)}
            onClick={() => onChange(withValue(setting, value))}
            className={`${chip(lit(value))} uppercase tracking-wide`}
          >
            {value}
          </button>
        ))}
      {setting.mode === "vary" && (
        <span className="text-xs text-zinc-400">{t("valuesMultiply", { count: spanned(lever, setting) })}</span>
      )}
    </div>
  );
}

function FieldLabel({ children, id }: { children: string; id?: string }) {
  return (
    <p id={id} className="mb-2 mt-6 text-xs font-medium text-zinc-400">
      {children}
    </p>
  );
}

export function BriefPanel({ initialBias = false }: { initialBias?: boolean }) {
  const t = useTranslations("briefPanel");
  const locale = useLocale();
  const navigate = useNavigate();
  const [form, setForm] = useState<BriefForm>({
    mode: "explore",
    sample: 8,
    levers: {},
    theme: "",
    formats: ["vertical"],
    bias: initialBias,
  });
  const [starting, setStarting] = useState(false);
  const [log, setLog] = useState<string[]>([]);
  const [error, setError] = useState("");
  const toReview = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(toReview.current), []);
  const ids = { mode: useId(), theme: useId(), formats: useId(), bias: useId(), biasDesc: useId() };

  const combos = combinations(form.levers);
  const count = variantCount(form.mode, combos, form.sample);
  const setLever = (key: string, next: LeverSetting) =>
    setForm((f) => ({ ...f, levers: { ...f.levers, [key]: next } }));
  const toggleFormat = (format: string) =>
    setForm((f) => ({
      ...f,
      formats: f.formats.includes(format) ? f.formats.filter((x) => x !== format) : [...f.formats, format],
    }));

  const generate = async () => {
    setError("");
    setLog([]);
    setStarting(true);
    const result = await startGeneration(buildBrief(form), (line) => setLog((l) => [...l, line]));
    setStarting(false);
    // Left before the delay is up, the page does not pull the user back.
    if (result.ok) toReview.current = setTimeout(() => navigate("/admin/ads/review"), REVIEW_DELAY_MS);
    else setError(result.error || t("generationFailed"));
  };

  const leverRows = (levers: readonly Lever[]) =>
    levers.map((lever) => (
      <LeverRow
        key={lever.key}
        lever={lever}
        setting={form.levers[lever.key] ?? AUTO}
        onChange={(next) => setLever(lever.key, next)}
        disabled={starting}
      />
    ));

  return (
    <section className="max-w-3xl">
      <h1 className="text-xl font-semibold text-white">{t("heading")}</h1>
      <p className="mt-2 text-sm text-zinc-400">
        {t.rich("intro", { b: (chunk: string) => <b className="text-zinc-100">{chunk}</b> })}
      </p>

      <FieldLabel id={ids.mode}>{t("generationMode")}</FieldLabel>
      <div role="group" aria-labelledby={ids.mode} className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          disabled={starting}
          aria-pressed={form.mode === "explore"}
          onClick={() => setForm((f) => ({ ...f, mode: "explore" }))}
          className={chip(form.mode === "explore")}
        >
          {t("exploreMatrix")}
        </button>
        <button
          type="button"
          disabled={starting}
          aria-pressed={form.mode === "sample"}
          onClick={() => setForm((f) => ({ ...f, mode: "sample" }))}
          className={chip(form.mode === "sample")}
        >
          {t("sample")}
        </button>
        {form.mode === "sample" && (
          <input
            type="range"
            min={1}
            max={MAX_VARIANTS}
            value={form.sample}
            disabled={starting}
            aria-label={t("sample")}
            onChange={(e) => setForm((f) => ({ ...f, sample: Number(e.target.value) }))}
            className="w-40"
          />
        )}
        <span data-summary className="text-xs text-zinc-400">
          {combos.toLocaleString(locale)} {t("combos", { count: combos })} → <b className="text-white">{count}</b>{" "}
          {t("variants", { count })}
          {form.mode === "explore" && combos > MAX_VARIANTS ? ` ${t("capped")}` : ""}
        </span>
      </div>

      <FieldLabel>{t("creativeLevers")}</FieldLabel>
      {leverRows(CREATIVE_LEVERS)}
      <FieldLabel>{t("voiceMusic")}</FieldLabel>
      {leverRows(ROTATED_LEVERS)}

      <FieldLabel id={ids.theme}>{t("themeOptional")}</FieldLabel>
      <input
        type="text"
        aria-labelledby={ids.theme}
        value={form.theme}
        disabled={starting}
        placeholder={t("themePlaceholder")}
        onChange={(e) => setForm((f) => ({ ...f, theme: e.target.value }))}
        className="w-full rounded-md border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white placeholder:text-zinc-500"
      />

      <FieldLabel id={ids.formats}>{t("formats")}</FieldLabel>
      <div role="group" aria-labelledby={ids.formats} className="flex gap-2">
        {FORMATS.map((format) => (
          <button
            key={format}
            type="button"
            disabled={starting}
            aria-pressed={form.formats.includes(format)}
            onClick={() => toggleFormat(format)}
            className={chip(form.formats.includes(format))}
          >
            {format}
          </button>
        ))}
      </div>

      <FieldLabel>{t("learnFromResults")}</FieldLabel>
      <button
        type="button"
        role="switch"
        aria-checked={form.bias}
        aria-labelledby={ids.bias}
        aria-describedby={ids.biasDesc}
        disabled={starting}
        onClick={() => setForm((f) => ({ ...f, bias: !f.bias }))}
        className={`w-full rounded-lg border px-4 py-3 text-start ${
          form.bias ? "border-amber-400/70 bg-amber-400/10" : "border-white/10"
        }`}
      >
        <span id={ids.bias} className={`block text-sm ${form.bias ? "text-amber-300" : "text-zinc-100"}`}>
          {t("biasTitle")}
        </span>
        <span id={ids.biasDesc} className="block text-xs text-zinc-400">
          {t("biasDesc")}
        </span>
      </button>

      <div className="mt-8 flex flex-wrap items-center gap-3">
        <button
          type="button"
          disabled={starting}
          onClick={() => void generate()}
          className="rounded-full bg-white px-5 py-2 text-sm font-medium text-black disabled:opacity-50"
        >
          {starting ? t("starting") : t("generateN", { count })}
        </button>
        <span className="text-xs text-zinc-400">{t("rendersInCloud")}</span>
      </div>

      {log.length > 0 && (
        <div role="status" className="mt-6 rounded-lg border border-white/10 bg-zinc-950 p-4">
          {log.map((line, i) => (
            <p key={i} className="font-mono text-xs text-zinc-300">
              {line}
            </p>
          ))}
          <p className="mt-2 text-xs text-zinc-400">{t("takingToReview")}</p>
        </div>
      )}
      {error !== "" && (
        <p role="alert" className="mt-6 rounded-lg border border-red-500/60 bg-red-950/40 p-4 text-sm text-red-300">
          {error}
        </p>
      )}
    </section>
  );
}

export function BriefPage() {
  const [params] = useSearchParams();
  return <BriefPanel initialBias={params.get("bias") === "1"} />;
}
