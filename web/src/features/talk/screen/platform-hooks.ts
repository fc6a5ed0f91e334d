import { useSyncExternalStore } from "react";
import { subscribeOnlineStatus } from "../../../lib/online-status.ts";

/** True while the browser reports no network; false outside a browser. */
export function useOffline(): boolean {
  return useSyncExternalStore(
    subscribeOnlineStatus,
    () => typeof navigator !== "undefined" && navigator.onLine === false,
    () => false,
  );
}

/** True when the platform offers display capture. */
export function useScreenShareSupported(): boolean {
  return useSyncExternalStore(
    noSubscription,
    () => typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getDisplayMedia === "function",
    () => false,
  );
}

const noSubscription = () => () => {};
