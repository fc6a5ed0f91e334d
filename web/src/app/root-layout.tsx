import { Suspense, useEffect, useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { apiFetch } from "../lib/api-client.ts";
import { emitNative, isDesktopShell, listenNative } from "../lib/bridge.ts";
import { readKey, removeKey, writeKey } from "../lib/session-keys.ts";
import { clearSealingKey, deriveSealingKey } from "../lib/storage/sealed-text.ts";
import { ToastProvider } from "../lib/toast.tsx";
import { ChunkFailed, lazyChunk, LeftOut } from "../lib/ui/lazy.ts";
import { getAccessToken, useHasAuthToken, useOnboardingDone } from "../lib/token-store.ts";
import { VoiceStateProvider } from "../lib/voice-state.tsx";
import { Header } from "../features/header/header.tsx";
import { KeyboardShortcuts } from "../features/shortcuts/keyboard-shortcuts.tsx";
import { loadOnboardingWizard } from "../features/onboarding/load.ts";
import type { TalkScreenProps } from "../features/talk/talk-screen.tsx";
const OnboardingWizard = lazyChunk("onboarding wizard", loadOnboardingWizard, LeftOut);
// Mounted on every page (it keeps working while hidden), but out of the main script: the public
// site's pages never need it to paint. Its fetch starts as this module runs, beside the first render;
// a failure is seen where it renders, and only "/talk" needs it.
const talkScreen = import("../features/talk/talk-screen.tsx");
talkScreen.catch(() => {});
const TalkScreen = lazyChunk(
  "talk screen",
  () => talkScreen.then((m) => ({ default: m.TalkScreen })),
  ({ isVisible = true }: TalkScreenProps) => (isVisible ? <ChunkFailed /> : null),
);

export const PROTECTED_PATHS: readonly string[] = [
  "/account",
  "/profile",
  "/brief",
  "/documents",
  "/explore",
  "/health",
  "/insights",
  "/missions",
  "/permits",
  "/feedback",
  "/connect",
  "/admin",
];

export function isProtectedPath(path: string): boolean {
  return PROTECTED_PATHS.some((entry) => path === entry || path.startsWith(`${entry}/`));
}

const ADMIN_KEY = "orva_is_admin";
const SYNC_MEMORY_KEY = "orva_sync_memory";

/** Turns the application menu's "orva://navigate" events into navigation, inside the shell. */
export function DeepLinkNavigator() {
  const navigate = useNavigate();
  useEffect(() => {
    if (!isDesktopShell()) return;
    let unlisten: (() => void) | null = null;
    let live = true;
    listenNative<string>("orva://navigate", (event) => {
      if (typeof event.payload === "string") void navigate(event.payload);
    })
      .then((stop) => {
        if (live) unlisten = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, [navigate]);
  return null;
}

export function RootLayout() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const signedIn = useHasAuthToken();
  const onboardingDone = useOnboardingDone();
  const [isAdmin, setIsAdmin] = useState(() => readKey(ADMIN_KEY) === "1");
  // Signing out drops the flag in the same render, before any effect runs.
  const [adminSignedIn, setAdminSignedIn] = useState(signedIn);
  if (adminSignedIn !== signedIn) {
    setAdminSignedIn(signedIn);
    if (!signedIn) setIsAdmin(false);
  }
  const [onboardingClosed, setOnboardingClosed] = useState(false);

  const onTalk = pathname === "/talk";
  const onSignInOrLegal = pathname.startsWith("/signin") || pathname.startsWith("/legal");
  const showOnboarding = signedIn && !onboardingDone && !onSignInOrLegal && !onboardingClosed;

  // Administrator detection. The flag only shows the admin entry; the service
  // decides what an admin call may do.
  useEffect(() => {
    if (!signedIn) {
      removeKey(ADMIN_KEY);
      return;
    }
    let live = true;
    apiFetch("/api/admin/stats")
      .then((response) => {
        response.body?.cancel().catch(() => {});
        // An answer that arrives after sign-out must not bring the flag back.
        if (live && response.ok) {
          setIsAdmin(true);
          writeKey(ADMIN_KEY, "1");
        }
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [signedIn]);

  useEffect(() => {
    if (isDesktopShell()) emitNative("app-ready").catch(() => {});
  }, []);

  // Inside the shell "/" is no page: the Talk screen with a session, else sign-in.
  useEffect(() => {
    if (pathname === "/" && isDesktopShell()) {
      void navigate(readKey("orva_token") ? "/talk" : "/signin", { replace: true });
    }
  }, [pathname, navigate]);

  useEffect(() => {
    if (!signedIn && isProtectedPath(pathname)) void navigate("/signin", { replace: true });
  }, [signedIn, pathname, navigate]);

  useEffect(() => {
    const token = readKey("orva_token");
    if (token) deriveSealingKey(token).catch(() => {});
    else clearSealingKey();
  }, [signedIn]);

  useEffect(() => {
    const token = getAccessToken();
    if (!token || readKey(SYNC_MEMORY_KEY) === "false") return;
    // Loaded here, on sign-in only: the public site never needs the local store.
    import("../lib/memory/sync.ts")
      .then((sync) =>
        sync
          .pullMemoryContext(token)
          .catch(() => {})
          .then(() => sync.scheduleMemoryContextPush()),
      )
      .catch(() => {});
  }, [signedIn]);

  return (
    <ToastProvider>
      <VoiceStateProvider>
        <DeepLinkNavigator />
        <KeyboardShortcuts />
        {showOnboarding && (
          <Suspense fallback={null}>
            <OnboardingWizard onClose={() => setOnboardingClosed(true)} />
          </Suspense>
        )}
        <Header initialIsAdmin={isAdmin} />
        <Suspense fallback={null}>
          <TalkScreen isVisible={onTalk} onboardingActive={showOnboarding} />
        </Suspense>
        {!onTalk && (
          <Suspense fallback={<div className="h-screen bg-black" />}>
            <Outlet />
          </Suspense>
        )}
      </VoiceStateProvider>
    </ToastProvider>
  );
}
