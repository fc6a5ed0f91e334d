import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslations } from "../i18n.tsx";
import { writeKey } from "../session-keys.ts";
import { WALKTHROUGH_SEEN_KEY } from "./walkthrough-pending.ts";

export interface WalkthroughProps {
  onDone: () => void;
}

const SAFE_TOP = "env(safe-area-inset-top, 0px)";
const SAFE_BOTTOM = "env(safe-area-inset-bottom, 0px)";

interface Step {
  spotlight: CSSProperties & { width: number; height: number };
  card: CSSProperties;
}

const controlBar = {
  width: 300,
  height: 46,
  left: "50%",
  bottom: `calc(${SAFE_BOTTOM} + 10px)`,
  transform: "translateX(-50%)",
};
const centredCard: CSSProperties = { left: "50%", top: "50%", transform: "translate(-50%, -50%)" };

// Shapes sit over the parts of the Talk screen and the header each step explains.
const STEPS: readonly Step[] = [
  {
    spotlight: { width: 280, height: 280, left: "50%", top: "50%", transform: "translate(-50%, -50%)" },
    card: { left: "50%", top: "calc(50vh + 158px)", transform: "translateX(-50%)" },
  },
  {
    spotlight: { width: 240, height: 46, left: "50%", top: `calc(${SAFE_TOP} + 8px)`, transform: "translateX(-50%)" },
    card: { left: "50%", top: `calc(${SAFE_TOP} + 62px)`, transform: "translateX(-50%)" },
  },
  { spotlight: controlBar, card: centredCard },
  { spotlight: controlBar, card: centredCard },
  {
    spotlight: { width: 180, height: 42, right: 12, top: `calc(${SAFE_TOP} + 8px)` },
    card: { right: 12, top: `calc(${SAFE_TOP} + 58px)` },
  },
];

/** The five-step spotlight tour of the Talk screen. */
export function Walkthrough({ onDone }: WalkthroughProps) {
  const t = useTranslations("walkthrough");
  const [step, setStep] = useState(1);
  const ended = useRef(false);
  const last = step === STEPS.length;

  const finish = useCallback(() => {
    if (ended.current) return;
    ended.current = true;
    writeKey(WALKTHROUGH_SEEN_KEY, "1");
    window.dispatchEvent(new StorageEvent("storage", { key: WALKTHROUGH_SEEN_KEY, newValue: "1" }));
    onDone();
  }, [onDone]);

  const next = useCallback(() => {
    if (last) finish();
    else setStep((current) => current + 1);
  }, [last, finish]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code === "Space" || event.key === "Enter") {
        event.preventDefault();
        next();
      } else if (event.key === "Escape") {
        finish();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [next, finish]);

  const { spotlight, card } = STEPS[step - 1]!;
  const circle = step === 1;

  return (
    <>
      <div
        data-testid="walkthrough-spotlight"
        aria-hidden="true"
        className="pointer-events-none fixed z-[49] transition-all duration-300"
        style={{
          ...spotlight,
          borderRadius: circle ? "50%" : spotlight.height / 2,
          border: `1px solid rgba(255, 255, 255, ${circle ? 0.12 : 0.1})`,
          boxShadow: "0 0 0 9999px rgba(0, 0, 0, 0.45)",
        }}
      />
      <div
        role="dialog"
        aria-label={t(`step${step}Title`)}
        className="fixed z-50 rounded-2xl border border-white/10 bg-zinc-950/95 p-5 text-white backdrop-blur"
        style={{ ...card, width: "min(420px, calc(100vw - 32px))" }}
      >
        <div className="mb-2 flex items-center justify-between gap-4">
          <h2 className="text-base font-medium">{t(`step${step}Title`)}</h2>
          <div className="flex items-center gap-1" data-testid="walkthrough-dots">
            {STEPS.map((_, index) => (
              <span
                key={index}
                data-current={index + 1 === step ? "" : undefined}
                className={`h-1 rounded-full transition-all duration-300 ${
                  index + 1 === step ? "w-3 bg-white/60" : "w-1 bg-white/20"
                }`}
              />
            ))}
          </div>
        </div>
        <p className="text-sm leading-relaxed text-zinc-400">{t(`step${step}Body`)}</p>
        <div className="mt-5 flex flex-col gap-2">
          <button
            type="button"
            onClick={next}
            className="w-full rounded-full bg-white py-2.5 text-sm font-medium text-black"
          >
            {last ? t("go") : t("next")}
          </button>
          {!last && (
            <button type="button" onClick={finish} className="w-full py-2 text-xs text-zinc-500 hover:text-zinc-300">
              {t("skip")}
            </button>
          )}
        </div>
      </div>
    </>
  );
}

export default Walkthrough;
