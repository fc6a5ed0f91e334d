import { useEffect } from "react";
import { useRouteError } from "react-router";
import { AppErrorScreen } from "../lib/ui/app-error-screen.tsx";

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
