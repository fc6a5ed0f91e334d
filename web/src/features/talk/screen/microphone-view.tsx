import { useTranslations } from "../../../lib/i18n.tsx";
import type { MicView } from "../loop/talk-loop.ts";

export interface MicrophoneViewProps {
  variant: Exclude<MicView, null>;
  onOpenSettings: () => void;
  onTryAgain: () => void;
}

/** Covers the screen while the microphone is refused; replaces the body's tap layer. */
export function MicrophoneView({ variant, onOpenSettings, onTryAgain }: MicrophoneViewProps) {
  const t = useTranslations("talk");
  const button = "rounded-full border border-white/30 px-5 py-2 text-sm text-white hover:bg-white/10";
  return (
    <div
      role="alertdialog"
      data-mic-view={variant}
      className="absolute inset-0 z-20 flex flex-col items-center justify-center gap-6 bg-black/85 p-8 text-center text-white"
    >
      {variant === "desktopShell" ? (
        <>
          <p className="max-w-md">{t("micDeniedDesktopShell")}</p>
          <div className="flex gap-3">
            <button type="button" className={button} onClick={onOpenSettings}>
              {t("openMicSettings")}
            </button>
            <button type="button" className={button} onClick={onTryAgain}>
              {t("tryAgain")}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="max-w-md">
            {t("micRequiredLine1")}
            <br />
            {t("micRequiredLine2")}
          </p>
          <button type="button" className={button} onClick={onTryAgain}>
            {t("tryAgain")}
          </button>
        </>
      )}
    </div>
  );
}
