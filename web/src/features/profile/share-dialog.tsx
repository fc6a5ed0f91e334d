// The share code: the user's referral address as a QR code drawn on the page,
// so the address never goes to an outside service.
import { useEffect, useState } from "react";
import { QRCodeCanvas } from "qrcode.react";
import { useTranslations } from "../../lib/i18n.tsx";
import { Dialog } from "../../lib/ui/dialog.tsx";

export function ShareDialog({ url, onClose }: { url: string; onClose: () => void }) {
  const t = useTranslations("profileQr");
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  return (
    <Dialog
      label={t("title")}
      onDismiss={onClose}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/80"
    >
      <div className="w-full max-w-sm rounded-2xl border border-white/10 bg-zinc-950 p-6 text-center">
        <h2 className="text-base font-medium text-white">{t("title")}</h2>
        <div className="mt-4 flex justify-center">
          <QRCodeCanvas
            value={url}
            size={240}
            fgColor="#ffffff"
            bgColor="#000000"
            marginSize={2}
            role="img"
            aria-label={t("qrAlt")}
            data-share-code=""
          />
        </div>
        <p className="mt-4 truncate text-xs text-zinc-300" title={url}>
          {url}
        </p>
        <div className="mt-4 flex justify-center gap-3">
          <button
            type="button"
            className="rounded-lg bg-white px-4 py-2 text-sm font-medium text-black hover:bg-zinc-200"
            onClick={() => {
              navigator.clipboard?.writeText(url).then(
                () => setCopied(true),
                () => {},
              );
            }}
          >
            {copied ? t("copied") : t("copyLink")}
          </button>
          <button
            type="button"
            className="rounded-lg border border-white/20 px-4 py-2 text-sm text-zinc-200"
            onClick={onClose}
          >
            {t("close")}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
