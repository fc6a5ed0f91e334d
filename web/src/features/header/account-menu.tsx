import { useEffect, useState } from "react";
import { Link } from "react-router";
import { apiFetch } from "../../lib/api-client.ts";
import { findSupportedCountry, flagEmoji, SUPPORTED_COUNTRIES } from "../../lib/countries.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { readKey, writeKey } from "../../lib/session-keys.ts";
import { ENGLISH_MENU_LABELS, isEntryActive, MARKETING_LINKS, NAV_GROUPS } from "./nav.ts";

export const REGION_KEY = "orva_user_region";
export const ACCOUNT_MENU_ID = "account-menu";

export interface AccountMenuProps {
  isAdmin: boolean;
  pathname: string;
  showMarketingLinks: boolean;
  onClose: () => void;
  onSignOut: () => void;
}

interface AccountInfo {
  user_region?: string | null;
}

function entryClass(active: boolean): string {
  return active ? "text-white" : "text-white/48 hover:text-white/80";
}

/**
 * The signed-in user's menu: a panel of links that the Menu button shows and hides (a disclosure, so
 * Tab walks it like any links). Mounted afresh on every opening, so the region is asked for each time.
 */
export function AccountMenu({ isAdmin, pathname, showMarketingLinks, onClose, onSignOut }: AccountMenuProps) {
  const t = useTranslations("dropdown");
  const [region, setRegion] = useState(() => findSupportedCountry(readKey(REGION_KEY)));
  const [countriesOpen, setCountriesOpen] = useState(false);

  useEffect(() => {
    let live = true;
    apiFetch("/user/me")
      .then(async (response) => {
        if (!response.ok) {
          response.body?.cancel().catch(() => {});
          return;
        }
        const info = (await response.json()) as AccountInfo | null;
        const code = info?.user_region;
        // The menu was closed meanwhile: this answer belongs to no one.
        if (!live || typeof code !== "string" || code === "") return;
        writeKey(REGION_KEY, code);
        setRegion(findSupportedCountry(code));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const label = (key: string) => {
    const text = t(key);
    return text !== key ? text : (ENGLISH_MENU_LABELS[key] ?? key);
  };
  const regionRoute = region ? `/c/${region.slug}` : null;

  return (
    <nav
      id={ACCOUNT_MENU_ID}
      aria-label="Menu"
      className="absolute top-full end-0 mt-3 flex max-h-[80vh] min-w-56 flex-col gap-1 overflow-y-auto rounded-2xl border border-white/10 bg-black/90 p-5 text-end text-xs tracking-widest uppercase backdrop-blur [mask-image:linear-gradient(to_bottom,black_85%,transparent)]"
    >
      {showMarketingLinks && (
        <div className="mb-3 flex flex-col gap-1 sm:hidden">
          {MARKETING_LINKS.map((link) => (
            <Link
              key={link.key}
              to={link.href}
              onClick={onClose}
              className={entryClass(pathname.startsWith(link.href))}
            >
              {link.english}
            </Link>
          ))}
        </div>
      )}

      <div className="flex items-center justify-end gap-2">
        {region && regionRoute ? (
          <Link to={regionRoute} onClick={onClose} className={entryClass(pathname === regionRoute)}>
            {`${region.flag} ${region.name}`}
          </Link>
        ) : (
          <span className="text-white/48">Countries</span>
        )}
        <button
          type="button"
          aria-label="Explore other countries"
          aria-expanded={countriesOpen}
          onClick={(event) => {
            event.stopPropagation();
            setCountriesOpen((open) => !open);
          }}
          className={`text-white/48 transition-transform hover:text-white ${countriesOpen ? "rotate-180" : ""}`}
        >
          ▾
        </button>
      </div>
      {countriesOpen && (
        <ul data-testid="country-list" className="flex flex-col gap-1">
          {SUPPORTED_COUNTRIES.filter((country) => country.slug !== region?.slug).map((country) => (
            <li key={country.slug}>
              <Link
                to={`/c/${country.slug}`}
                onClick={onClose}
                className={entryClass(pathname === `/c/${country.slug}`)}
              >
                {`${flagEmoji(country.slug)} ${country.name}`}
              </Link>
            </li>
          ))}
        </ul>
      )}

      {NAV_GROUPS.map((group, index) => (
        <div key={index} className="mt-3 flex flex-col gap-1">
          {group.map((entry) => (
            <Link
              key={entry.href}
              to={entry.href}
              onClick={onClose}
              aria-current={isEntryActive(entry, pathname) ? "page" : undefined}
              className={entryClass(isEntryActive(entry, pathname))}
            >
              {label(entry.key)}
            </Link>
          ))}
        </div>
      ))}

      {isAdmin && (
        <Link
          to="/admin"
          onClick={onClose}
          aria-current={pathname.startsWith("/admin") ? "page" : undefined}
          className={`mt-3 ${entryClass(pathname.startsWith("/admin"))}`}
        >
          {t("admin")}
        </Link>
      )}

      <button
        type="button"
        onClick={onSignOut}
        className="mt-5 border-t border-white/10 pt-4 text-right tracking-widest text-white/48 uppercase hover:text-red-400"
      >
        {t("signOut")}
      </button>
    </nav>
  );
}
