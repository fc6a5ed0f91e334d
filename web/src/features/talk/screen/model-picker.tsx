import { useEffect } from "react";
import { useLocale, useTranslations } from "../../../lib/i18n.tsx";
import { Dialog } from "../../../lib/ui/dialog.tsx";
import type { LocalModelInfo } from "../../../lib/local-model/catalog.ts";
import { localModelId } from "../../../lib/local-model/inference-mode.ts";
import { REMOTE_MODELS, SIGNED_OUT_MODE, type PickerState } from "./inference.ts";

export interface ModelPickerProps {
  mode: string;
  signedIn: boolean;
  hasWebGpu: boolean;
  localModels: readonly LocalModelInfo[];
  picker: Pick<PickerState, "cached" | "downloadingId" | "progress" | "downloadFailed">;
  onSelectMode: (mode: string) => void;
  onSelectLocal: (id: string) => void;
  /** Asked each time the sheet opens with WebGPU at hand. */
  onRefreshCached: () => void;
  onClose: () => void;
}

const row =
  "flex w-full items-center justify-between gap-3 rounded-lg px-3 py-2 text-left text-sm disabled:cursor-default disabled:opacity-40";

export function ModelPicker({
  mode,
  signedIn,
  hasWebGpu,
  localModels,
  picker,
  onSelectMode,
  onSelectLocal,
  onRefreshCached,
  onClose,
}: ModelPickerProps) {
  const t = useTranslations("talk");
  const locale = useLocale();
  const downloading = picker.downloadingId !== null;

  useEffect(() => {
    if (hasWebGpu) onRefreshCached();
    // Once per opening: the sheet is mounted when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const gigabytes = (mb: number) =>
    t("picker.size", {
      size: new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(mb / 1000),
    });
  const percent = new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 0 }).format(picker.progress);

  return (
    <Dialog label={t("picker.title")} onDismiss={onClose}>
      <section className="fixed bottom-28 left-1/2 max-h-[70vh] w-[18rem] -translate-x-1/2 overflow-y-auto rounded-2xl border border-white/10 bg-zinc-950/95 p-2 text-white backdrop-blur-xl">
        <header className="flex items-center justify-between px-3 pt-1 pb-2">
          <h2 className="text-[10px] tracking-[0.14em] text-zinc-500 uppercase">{t("picker.title")}</h2>
          <button
            type="button"
            aria-label={t("close")}
            onClick={onClose}
            className="p-1 text-zinc-500 hover:text-white"
          >
            <svg viewBox="0 0 24 24" className="h-3.5 w-3.5" fill="none" stroke="currentColor" strokeWidth="2">
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </header>
        <ul>
          {REMOTE_MODELS.map((model) => {
            const offered = signedIn || model.mode === SIGNED_OUT_MODE;
            const current = model.mode === mode;
            return (
              <li key={model.mode}>
                <button
                  type="button"
                  disabled={!offered}
                  aria-current={current || undefined}
                  onClick={() => onSelectMode(model.mode)}
                  className={`${row} ${current ? "bg-white/10 text-white" : "text-zinc-300 enabled:hover:bg-white/5"}`}
                >
                  <span>{model.label}</span>
                  <span className="text-xs text-zinc-500">{offered ? model.note : t("picker.signIn")}</span>
                </button>
              </li>
            );
          })}
        </ul>
        {hasWebGpu && localModels.length > 0 && (
          <>
            <h3 className="mt-2 border-t border-white/5 px-3 pt-3 pb-1 text-[10px] tracking-[0.14em] text-zinc-500 uppercase">
              {t("picker.onDevice")}
            </h3>
            <ul>
              {localModels.map((model) => {
                const loading = picker.downloadingId === model.id;
                const current = localModelId(mode) === model.id;
                return (
                  <li key={model.id}>
                    <button
                      type="button"
                      title={model.blurb}
                      disabled={downloading}
                      aria-current={current || undefined}
                      onClick={() => onSelectLocal(model.id)}
                      className={`${row} ${current ? "bg-white/10 text-white" : "text-zinc-300 enabled:hover:bg-white/5"}`}
                    >
                      <span className="min-w-0 flex-1">
                        <span className="block">{model.recommended ? `${model.label} ★` : model.label}</span>
                        {loading ? (
                          <span
                            role="progressbar"
                            aria-valuemin={0}
                            aria-valuemax={100}
                            aria-valuenow={Math.round(picker.progress * 100)}
                            className="mt-1.5 block h-0.5 overflow-hidden rounded bg-white/10"
                          >
                            <span className="block h-full bg-white" style={{ width: `${picker.progress * 100}%` }} />
                          </span>
                        ) : (
                          <span className="block truncate text-xs text-zinc-500">{model.blurb}</span>
                        )}
                      </span>
                      <span className="text-xs text-zinc-500">
                        {loading
                          ? percent
                          : picker.cached.has(model.id)
                            ? t("picker.ready")
                            : gigabytes(model.approxMB)}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </>
        )}
        {downloading && <p className="px-3 pt-2 text-xs text-zinc-500">{t("picker.downloadingOnce")}</p>}
        {picker.downloadFailed && (
          <p role="alert" className="px-3 pt-2 text-xs text-red-400">
            {t("picker.downloadFailed")}
          </p>
        )}
      </section>
    </Dialog>
  );
}
