import { Suspense, useContext, useEffect, useState } from "react";
import { Outlet, UNSAFE_DataRouterContext, useLocation, useNavigate } from "react-router";
import { apiFetch } from "../lib/api-client.ts";
import { emitNative, isDesktopShell, listenNative } from "../lib/bridge.ts";
import { readKey, removeKey, writeKey } from "../lib/session-keys.ts";
import { clearSealingKey, deriveSealingKey } from "../lib/storage/sealed-text.ts";
import { ToastProvider } from "../lib/toast.tsx";
import { aheadChunk, ChunkFailed, lazyChunk, LeftOut } from "../lib/ui/lazy.ts";
import { getAccessToken, useHasAuthToken, useOnboardingDone } from "../lib/token-store.ts";
import { VoiceStateProvider } from "../lib/voice-state.tsx";
import { Header } from "../features/header/header.tsx";
import { KeyboardShortcuts } from "../features/shortcuts/keyboard-shortcuts.tsx";
import { loadOnboardingWizard } from "../features/onboarding/load.ts";
import type { TalkScreenProps } from "../features/talk/screen/talk-screen.tsx";
const OnboardingWizard = lazyChunk("onboarding wizard", loadOnboardingWizard, LeftOut);
// Mounted once wanted, then for the page's life (it keeps working while hidden), and out of the main
// script. In the program and on "/talk" it is wanted at once: its fetch starts as this module runs,
// and the first render waits for it (`firstScreenReady`). A public page first loads whole; the screen follows once the browser is
// idle, or at once when the visitor goes to "/talk" or presses the voice pill. A failure is seen where
// it renders, and only "/talk" needs it.
const wantedAtOnce = () => isDesktopShell() || window.location.pathname === "/talk";
const talkScreen = aheadChunk(
  "talk screen",
  () => import("../features/talk/screen/talk-screen.tsx").then((m) => ({ default: m.TalkScreen })),
  ({ isVisible = true }: TalkScreenProps) => (isVisible ? <ChunkFailed /> : null),
);
if (typeof window !== "undefined" && wantedAtOnce()) void talkScreen.load();
const TalkScreen = talkScreen.Component;

/** Settles once the talk screen has arrived (or failed) where the first screen shows it, at once elsewhere. */
export function firstScreenReady(): Promise<void> {
  return typeof window !== "undefined" && wantedAtOnce() ? talkScreen.load() : Promise.resolve();
}

/** Once the document has loaded and the browser has a moment to spare (a timer where it cannot say). */
function whenLoadedAndIdle(run: () => void): () => void {
  let idle = 0;
  let timer = 0;
  const afterLoad = () => {
    if (typeof window.requestIdleCallback === "function") idle = window.requestIdleCallback(run, { timeout: 5000 });
    else timer = window.setTimeout(run, 200);
  };
  if (document.readyState === "complete") afterLoad();
  else window.addEventListener("load", afterLoad, { once: true });
  return () => {
    window.removeEventListener("load", afterLoad);
    if (idle) window.cancelIdleCallback(idle);
    if (timer) window.clearTimeout(timer);
  };
}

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
  // The router itself, whose location may already be ahead of the one this render shows (react-router
  // offers no public way to read it outside rendering).
  const router = useContext(UNSAFE_DataRouterContext)?.router;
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
  const [talkWanted, setTalkWanted] = useState(() => onTalk || isDesktopShell());
  if (onTalk && !talkWanted) setTalkWanted(true);
  useEffect(() => (talkWanted ? undefined : whenLoadedAndIdle(() => setTalkWanted(true))), [talkWanted]);
  // A page the guard is about to replace is not rendered: its module is not fetched, and the
  // render the guard acts on does not wait behind the previous page for it.
  const guarded = !signedIn && isProtectedPath(pathname);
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
    if (!guarded) return;
    // The user may have moved on since this render: replace only the protected entry itself.
    if (router && router.state.location.pathname !== pathname) return;
    void navigate("/signin", { replace: true });
  }, [guarded, pathname, router, navigate]);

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
      <VoiceStateProvider onActionBeforeControl={() => setTalkWanted(true)}>
        <DeepLinkNavigator />
        <KeyboardShortcuts />
        {showOnboarding && (
          <Suspense fallback={null}>
            <OnboardingWizard onClose={() => setOnboardingClosed(true)} />
          </Suspense>
        )}
        <Header initialIsAdmin={isAdmin} />
        <Suspense fallback={null}>
          {talkWanted && <TalkScreen isVisible={onTalk} onboardingActive={showOnboarding} />}
        </Suspense>
        {!onTalk && !guarded && (
          <Suspense fallback={<div className="h-screen bg-black" />}>
            <Outlet />
          </Suspense>
        )}
      </VoiceStateProvider>
    </ToastProvider>
  );
}
