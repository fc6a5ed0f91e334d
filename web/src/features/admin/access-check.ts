// Whether the signed-in user may see the console: the main service decides, on every entry.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { apiFetch } from "../../lib/api-client.ts";
import { readKey, ACCESS_TOKEN_KEY } from "../../lib/session-keys.ts";

export type AccessState = "checking" | "granted" | "error";

/** Pauses before each new attempt after server trouble or no answer; after the last, the error view. */
export const RETRY_PAUSES_MS = [500, 1000, 2000, 4000];

export function useAdminAccess(): AccessState {
  const navigate = useNavigate();
  const [state, setState] = useState<AccessState>("checking");

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (!readKey(ACCESS_TOKEN_KEY)) {
      void navigate("/signin", { replace: true });
      return;
    }
    const attempt = async (failures: number) => {
      let status = 0;
      try {
        const response = await apiFetch("/admin/stats");
        status = response.status;
        response.body?.cancel().catch(() => {});
      } catch {
        // no answer: treated as server trouble
      }
      if (!live) return;
      if (status >= 200 && status < 300) setState("granted");
      else if (status === 401) void navigate("/signin", { replace: true });
      else if (status === 403) void navigate("/talk", { replace: true });
      else if (failures < RETRY_PAUSES_MS.length) {
        timer = setTimeout(() => void attempt(failures + 1), RETRY_PAUSES_MS[failures]);
      } else setState("error");
    };
    void attempt(0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [navigate]);

  return state;
}
