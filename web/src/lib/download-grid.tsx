import type { ReactNode } from "react";
import { useTranslations } from "./i18n.tsx";
import { APP_STORE_URL, GOOGLE_PLAY_URL, RELEASE_URL } from "./site-settings.ts";

// Platform logos, 22 pixels, filled.
const logo = (path: ReactNode) => (
  <svg width="22" height="22" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
    {path}
  </svg>
);
const LOGOS = {
  apple: logo(
    <path d="M16.4 12.6c0-2.5 2-3.6 2.1-3.7-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.2-.8-1.7 0-3.2 1-4 2.4-1.7 3-.4 7.4 1.2 9.8.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.1-.8 1.5 0 1.9.8 3.2.8 1.3 0 2.2-1.2 3-2.4.9-1.4 1.3-2.7 1.3-2.8 0 0-2.4-1-2.4-3.8zM14 5.3c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z" />,
  ),
  windows: logo(<path d="M3 5.5 10 4.5v7H3zM11 4.3 21 3v8.5H11zM3 12.5h7v7l-7-1zM11 12.5h10V21l-10-1.4z" />),
  linux: logo(
    <path d="M12 2c-2.2 0-3.5 1.8-3.5 4.2 0 1.5.3 2.4-.6 3.8-1.2 1.8-2.9 4-2.9 6.6 0 .6.1 1.1.3 1.6l-1.6 1.2c-.4.3-.2 1 .3 1.1l3.3.6c.6.8 1.6 1.4 2.9 1.7 1.2.2 2.4.2 3.6 0 1.3-.3 2.3-.9 2.9-1.7l3.3-.6c.5-.1.7-.8.3-1.1l-1.6-1.2c.2-.5.3-1 .3-1.6 0-2.6-1.7-4.8-2.9-6.6-.9-1.4-.6-2.3-.6-3.8C15.5 3.8 14.2 2 12 2zm-1.3 4a.8 1 0 1 1 0 2 .8 1 0 0 1 0-2zm2.6 0a.8 1 0 1 1 0 2 .8 1 0 0 1 0-2zM12 9l1.8 1-1.8 1.2L10.2 10z" />,
  ),
  phone: logo(
    <path d="M8 1.5h8A2.5 2.5 0 0 1 18.5 4v16a2.5 2.5 0 0 1-2.5 2.5H8A2.5 2.5 0 0 1 5.5 20V4A2.5 2.5 0 0 1 8 1.5zm0 2.5v14.5h8V4zm4 15.5a1 1 0 1 0 0 2 1 1 0 0 0 0-2z" />,
  ),
  android: logo(
    <path d="M7.2 4.1 6.1 2.3a.4.4 0 0 1 .7-.4l1.1 1.9A8.8 8.8 0 0 1 12 3a8.8 8.8 0 0 1 4.1.8l1.1-1.9a.4.4 0 0 1 .7.4l-1.1 1.8A7.6 7.6 0 0 1 20.5 10h-17a7.6 7.6 0 0 1 3.7-5.9zM8.5 7.5a1 1 0 1 0 0-2 1 1 0 0 0 0 2zm7 0a1 1 0 1 0 0-2 1 1 0 0 0 0 2zM3.5 11h17v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />,
  ),
};

interface Tile {
  key: string;
  name: string;
  requirement: string;
  logo: ReactNode;
  href?: string;
  action: string;
  external?: boolean;
}

/** The five download tiles: three desktop installers and the two app stores. */
export function DownloadGrid() {
  const t = useTranslations("downloads");
  const tiles: Tile[] = [
    {
      key: "macos",
      name: "macOS",
      requirement: t("reqMacos"),
      logo: LOGOS.apple,
      href: `${RELEASE_URL}/Orva-macos.dmg`,
      action: t("download"),
    },
    {
      key: "windows",
      name: "Windows",
      requirement: t("reqWindows"),
      logo: LOGOS.windows,
      href: `${RELEASE_URL}/Orva-windows-setup.exe`,
      action: t("download"),
    },
    {
      key: "linux",
      name: "Linux",
      requirement: t("reqLinux"),
      logo: LOGOS.linux,
      href: `${RELEASE_URL}/Orva-linux.AppImage`,
      action: t("download"),
    },
    {
      key: "ios",
      name: "iOS",
      requirement: t("reqIos"),
      logo: LOGOS.phone,
      href: APP_STORE_URL || undefined,
      action: t("appStore"),
      external: true,
    },
    {
      key: "android",
      name: "Android",
      requirement: t("reqAndroid"),
      logo: LOGOS.android,
      href: GOOGLE_PLAY_URL || undefined,
      action: t("googlePlay"),
      external: true,
    },
  ];
  return (
    <div className="grid w-full grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5">
      {tiles.map((tile) => {
        const body = (
          <>
            <span className="text-white">{tile.logo}</span>
            <span className="mt-3 text-sm font-medium text-white">{tile.name}</span>
            <span className="mt-1 text-xs text-zinc-500">{tile.requirement}</span>
            <span className="mt-4 text-xs text-zinc-300">{tile.href ? tile.action : t("comingSoon")}</span>
          </>
        );
        const frame = "flex flex-col items-start rounded-2xl border border-white/10 p-4 text-left";
        if (!tile.href) {
          return (
            <div
              key={tile.key}
              data-platform={tile.key}
              aria-disabled="true"
              className={`${frame} pointer-events-none opacity-50`}
            >
              {body}
            </div>
          );
        }
        return (
          <a
            key={tile.key}
            data-platform={tile.key}
            href={tile.href}
            className={`${frame} transition-colors hover:border-white/30 hover:bg-white/5`}
            {...(tile.external ? { target: "_blank", rel: "noopener noreferrer" } : { download: "" })}
          >
            {body}
          </a>
        );
      })}
    </div>
  );
}
