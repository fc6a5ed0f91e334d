import { useEffect } from "react";
import { useRouteError } from "react-router";
import { useTranslations } from "../lib/i18n.tsx";

export function AppErrorScreen({ message }: { message: string }) {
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
            color: "#71717a",
            fontSize: 18,
          }}
        >
          !
        </div>
        <h1 style={{ fontSize: 22, fontWeight: 300, letterSpacing: "-0.02em", margin: 0 }}>{t("title")}</h1>
        <p style={{ color: "#71717a", fontSize: 14, lineHeight: 1.6, margin: 0 }}>{t("body")}</p>
        <pre
          style={{
            color: "#52525b",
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

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && "message" in error) {
    const { message } = error as { message: unknown };
    return typeof message === "string" ? message : "";
  }
  return typeof error === "string" ? error : "";
}

/** The root route's error element: anything that fails while rendering below it ends here. */
export function ErrorBoundary() {
  const error = useRouteError();
  useEffect(() => {
    console.error("[ErrorBoundary] render crash:", error);
  }, [error]);
  return <AppErrorScreen message={messageOf(error)} />;
}
