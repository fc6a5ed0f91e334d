import { createRoot } from "react-dom/client";
import { HelmetProvider } from "react-helmet-async";
import { RouterProvider } from "react-router";
import { firstScreenReady } from "./app/root-layout.tsx";
import { appRouter } from "./app/routes.tsx";
import { checkForUpdates, handleDeepLinks } from "./app/boot.ts";
import { emitNative, isDesktopShell } from "./lib/bridge.ts";
import { keepDefaultsReplaceable } from "./lib/head-defaults.ts";
import { applyDocumentLocale, getLocale, loadMessageTable } from "./lib/i18n.tsx";
import { readKey } from "./lib/session-keys.ts";
import "./styles.css";

const locale = getLocale();
applyDocumentLocale(locale);
document.addEventListener("contextmenu", (event) => event.preventDefault());
keepDefaultsReplaceable();
// The account page's "Reduce motion" holds from the first paint on.
if (readKey("orva_reduce_motion") === "true") document.documentElement.classList.add("reduce-motion");

const inShell = isDesktopShell();
if (inShell) emitNative("app-ready").catch(() => {});

function start() {
  const root = document.getElementById("root");
  if (root) {
    createRoot(root).render(
      <HelmetProvider>
        <RouterProvider router={appRouter} />
      </HelmetProvider>,
    );
  }
  if (inShell) {
    // After the document has loaded, so their client modules and calls stay out
    // of the first load.
    const shellSteps = () => {
      void handleDeepLinks((to) => void appRouter.navigate(to));
      void checkForUpdates();
    };
    if (document.readyState === "complete") shellSteps();
    else window.addEventListener("load", shellSteps, { once: true });
  }
}

// The first render waits for what the first screen shows: another language's
// table, so that the first paint is already in that language (a failed load
// renders in English), and the talk screen where the page opens on it.
const firstScreen = [firstScreenReady()];
if (locale !== "en") firstScreen.push(loadMessageTable(locale).catch(() => {}));
void Promise.all(firstScreen).then(start);
