// One read of a console page, made once when it opens.
import { useEffect, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";

export type AdminRead<T> = { status: "loading" } | { status: "failed" } | { status: "ready"; data: T };

/** An answer counts only when its status is ok and its body is JSON; anything else is a failure. */
export function useAdminGet<T>(path: string): AdminRead<T> {
  const [read, setRead] = useState<AdminRead<T>>({ status: "loading" });
  useEffect(() => {
    let live = true;
    apiFetch(path)
      .then((response) => {
        if (!response.ok) {
          response.body?.cancel().catch(() => {});
          throw new Error(`status ${response.status}`);
        }
        return response.json() as Promise<T>;
      })
      .then(
        (data) => live && setRead({ status: "ready", data }),
        () => live && setRead({ status: "failed" }),
      );
    return () => {
      live = false;
    };
  }, [path]);
  return read;
}
