import { useTranslations } from "../i18n.tsx";

// Styled inline, so the screen shows even when the style sheet is what failed. The grey is the
// nearest to the design's that reads at 4.5:1 on black.
const MUTED = "#74747d";

export interface AppErrorScreenProps {
  message: string;
  /** Offered where trying again can help: a part of the page that did not arrive. */
  onTryAgain?: () => void;
}

/** The whole screen given over to what failed, with the error's own message. */
export function AppErrorScreen({ message, onTryAgain }: AppErrorScreenProps) {
  const t = useTranslations("appError");
  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        background: "#000",
        color: "#fff",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        style={{
          padding: 32,
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          gap: 24,
          textAlign: "center",
          maxWidth: 480,
        }}
      >
        <div
          style={{
            width: 48,
            height: 48,
            borderRadius: "50%",
            border: "1px solid #27272a",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            color: MUTED,
            fontSize: 18,
          }}
        >
          !
        </div>
        <h1 style={{ fontSize: 22, fontWeight: 300, letterSpacing: "-0.02em", margin: 0 }}>{t("title")}</h1>
        <p style={{ color: MUTED, fontSize: 14, lineHeight: 1.6, margin: 0 }}>
          {onTryAgain ? t("loadFailedBody") : t("body")}
        </p>
        {onTryAgain && (
          <button
            type="button"
            onClick={onTryAgain}
            style={{
              background: "#fff",
              color: "#000",
              border: 0,
              borderRadius: 9999,
              padding: "10px 24px",
              fontSize: 14,
              fontWeight: 500,
              cursor: "pointer",
            }}
          >
            {t("tryAgain")}
          </button>
        )}
        <pre
          style={{
            color: MUTED,
            fontSize: 11,
            fontFamily: "monospace",
            marginTop: 8,
            marginBottom: 0,
            whiteSpace: "pre-wrap",
            wordBreak: "break-all",
            textAlign: "left",
          }}
        >
          {message}
        </pre>
      </div>
    </div>
  );
}
