import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { isDesktopShell } from "../../lib/bridge.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { endSessionAndLeave } from "../../lib/sign-out.ts";
import { useHasAuthToken } from "../../lib/token-store.ts";
import { useVoiceState } from "../../lib/voice-state.tsx";
import { ACCOUNT_MENU_ID, AccountMenu } from "./account-menu.tsx";
import { isMobileUserAgent, isPublicPath, MARKETING_LINKS } from "./nav.ts";
import { VoiceStateButton } from "./voice-state-button.tsx";

export interface HeaderProps {
  initialIsAdmin?: boolean;
  /** Replaces the token check when given. */
  initialSignedIn?: boolean;
}

// The shell moves the window when a drag starts on an element carrying this attribute.
export const DRAG_REGION_ATTRIBUTE = "data-shell-drag-region";

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function Header({ initialIsAdmin = false, initialSignedIn }: HeaderProps) {
  const { pathname } = useLocation();
  const hasToken = useHasAuthToken();
  const signedIn = initialSignedIn ?? hasToken;
  const { vs, primaryAction } = useVoiceState();
  const t = useTranslations("nav");
  const [menuOpen, setMenuOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);

  // Escape closes the open menu and gives the focus back to its button.
  useEffect(() => {
    if (!menuOpen) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setMenuOpen(false);
      menuButton.current?.focus();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [menuOpen]);
  const [visitorOpen, setVisitorOpen] = useState(false);

  const publicPage = isPublicPath(pathname, isDesktopShell());
  const dragProps = isMobileUserAgent(userAgent()) ? {} : { [DRAG_REGION_ATTRIBUTE]: "" };
  const linkLook = publicPage ? "text-white/70 hover:text-white" : "text-white/48 hover:text-white/70";
  const pillBorder = publicPage ? "border-white/70 hover:border-white" : "border-white/25 hover:border-white/50";

  const signOut = () => {
    setMenuOpen(false);
    endSessionAndLeave("/signin");
  };

  return (
    <header className="fixed inset-x-0 top-0 z-[45]" data-public={publicPage ? "" : undefined}>
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-x-0 top-0 bottom-[-80px] bg-gradient-to-b from-black to-transparent"
      />
      <div
        {...dragProps}
        className="relative grid grid-cols-[1fr_auto_1fr] items-center gap-3 px-6 pt-[max(24px,env(safe-area-inset-top))] pb-4"
      >
        <Link
          to={signedIn ? "/talk" : "/"}
          className={`justify-self-start ${
            publicPage
              ? "opacity-80 hover:opacity-100 focus-visible:opacity-100"
              : "opacity-36 hover:opacity-70 focus-visible:opacity-70"
          }`}
        >
          <img src="/orva-logo.svg" alt={t("logoAlt")} width={40} className="w-10 max-w-none" />
        </Link>

        <VoiceStateButton vs={vs} onTalk={primaryAction} />

        <nav className="flex items-center gap-6 justify-self-end text-xs tracking-widest uppercase">
          {publicPage &&
            MARKETING_LINKS.map((link) => (
              <Link key={link.key} to={link.href} className={`hidden whitespace-nowrap sm:inline ${linkLook}`}>
                {t(link.key)}
              </Link>
            ))}
          {signedIn ? (
            <div className="relative">
              <button
                ref={menuButton}
                type="button"
                aria-label="Menu"
                aria-expanded={menuOpen}
                aria-controls={menuOpen ? ACCOUNT_MENU_ID : undefined}
                onClick={(event) => {
                  event.stopPropagation();
                  setMenuOpen((open) => !open);
                }}
                className={`flex items-center gap-2 rounded-full border px-4 py-2 whitespace-nowrap ${
                  menuOpen ? "border-white text-white" : `${pillBorder} ${linkLook}`
                }`}
              >
                {t("menu")}
                <span
                  data-admin-dot={initialIsAdmin ? "" : undefined}
                  className={`h-1.5 w-1.5 rounded-full ${initialIsAdmin ? "bg-violet-400" : "bg-emerald-400"}`}
                />
              </button>
              {menuOpen && (
                <>
                  <div data-testid="menu-backdrop" className="fixed inset-0 -z-10" onClick={() => setMenuOpen(false)} />
                  <AccountMenu
                    isAdmin={initialIsAdmin}
                    pathname={pathname}
                    showMarketingLinks={publicPage}
                    onClose={() => setMenuOpen(false)}
                    onSignOut={signOut}
                  />
                </>
              )}
            </div>
          ) : (
            <>
              {publicPage && (
                <div className="relative sm:hidden">
                  <button
                    type="button"
                    aria-label="Menu"
                    aria-expanded={visitorOpen}
                    onClick={(event) => {
                      event.stopPropagation();
                      setVisitorOpen((open) => !open);
                    }}
                    className={`rounded-full border px-4 py-2 whitespace-nowrap ${pillBorder} ${linkLook}`}
                  >
                    {t("menu")}
                  </button>
                  {visitorOpen && (
                    <div className="absolute top-full end-0 mt-3 flex min-w-40 flex-col gap-3 rounded-2xl border border-white/10 bg-black/90 p-4 text-end">
                      {MARKETING_LINKS.map((link) => (
                        <Link key={link.key} to={link.href} onClick={() => setVisitorOpen(false)} className={linkLook}>
                          {t(link.key)}
                        </Link>
                      ))}
                      <Link to="/signin" onClick={() => setVisitorOpen(false)} className={linkLook}>
                        {t("signIn")}
                      </Link>
                    </div>
                  )}
                </div>
              )}
              {!pathname.startsWith("/signin") && (
                <Link
                  to="/signin"
                  data-sign-in-link=""
                  className={`hidden rounded-full border px-4 py-2 whitespace-nowrap sm:inline ${pillBorder} ${linkLook}`}
                >
                  {t("signIn")}
                </Link>
              )}
            </>
          )}
        </nav>
      </div>
    </header>
  );
}

export default Header;
