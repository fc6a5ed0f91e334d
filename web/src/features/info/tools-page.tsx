import type { ReactNode } from "react";
import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";

// Line drawings on a 24-unit grid, drawn at `size` pixels.
function LineIcon({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

const globe = (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3c2.5 2.7 3.8 5.7 3.8 9s-1.3 6.3-3.8 9c-2.5-2.7-3.8-5.7-3.8-9S9.5 5.7 12 3z" />
  </>
);
const monitor = (
  <>
    <rect x="3" y="4" width="18" height="12" rx="2" />
    <path d="M8 20h8M12 16v4" />
  </>
);
const phone = (
  <>
    <rect x="7" y="2.5" width="10" height="19" rx="2.5" />
    <path d="M11 18.5h2" />
  </>
);

const PLATFORMS: { name: string; note: string; icon: ReactNode; coming?: boolean }[] = [
  { name: "Web", note: "platformNoInstall", icon: globe },
  { name: "macOS", note: "platformDesktopApp", icon: monitor },
  { name: "Windows", note: "platformDesktopApp", icon: monitor },
  { name: "Linux", note: "platformDesktopApp", icon: monitor },
  { name: "iOS", note: "platformComingAppStore", icon: phone, coming: true },
  { name: "Android", note: "platformComingPlayStore", icon: phone, coming: true },
];

const MODELS: [string, string][] = [
  ["Claude", "Anthropic"],
  ["Gemini", "Google"],
  ["GPT-4.1", "OpenAI"],
  ["Grok 4 Fast", "xAI"],
  ["Grok 3", "xAI"],
  ["DeepSeek V4 Pro", "DeepSeek"],
  ["Kimi K2.6", "Moonshot"],
  ["Llama 3.3 · 70B", "Meta"],
  ["Qwen 2.5 · 72B", "Alibaba"],
  ["Mistral Small", "Mistral"],
];

const TOOLS: [string, ReactNode][] = [
  [
    "MemorySearch",
    <>
      <circle cx="12" cy="12" r="1.5" />
      <circle cx="5" cy="5" r="2" />
      <circle cx="19" cy="5" r="2" />
      <circle cx="5" cy="19" r="2" />
      <circle cx="19" cy="19" r="2" />
      <path d="M10.9 10.9 6.4 6.4M13.1 10.9l4.5-4.5M10.9 13.1l-4.5 4.5M13.1 13.1l4.5 4.5" />
    </>,
  ],
  [
    "Calendar",
    <>
      <rect x="3.5" y="5" width="17" height="15" rx="2" />
      <path d="M3.5 10h17M8 3v4M16 3v4" />
    </>,
  ],
  [
    "WebSearch",
    <>
      <circle cx="10.5" cy="10.5" r="6" />
      <path d="m15 15 5.5 5.5" />
    </>,
  ],
  [
    "Documents",
    <>
      <rect x="5" y="3" width="14" height="18" rx="2" />
      <path d="M8.5 8h7M8.5 12h7M8.5 16h4" />
    </>,
  ],
  [
    "Email",
    <>
      <rect x="3" y="5.5" width="18" height="13" rx="2" />
      <path d="m3.5 7 8.5 6 8.5-6" />
    </>,
  ],
  [
    "MeetingPrep",
    <>
      <circle cx="10" cy="8" r="3.5" />
      <path d="M3.5 20c.5-3.6 3.1-6 6.5-6 1.3 0 2.5.3 3.5 1M18 14v6M15 17h6" />
    </>,
  ],
  [
    "Camera",
    <>
      <path d="M4 8h3l1.5-2.5h7L17 8h3v11H4z" />
      <circle cx="12" cy="13" r="3.5" />
    </>,
  ],
  [
    "FileAnalysis",
    <>
      <path d="M6 3h8l5 5v13H6zM14 3v5h5" />
    </>,
  ],
  [
    "FetchUrl",
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M3 9h18M6 6.5h.01M8.5 6.5h.01" />
    </>,
  ],
  [
    "YouTube",
    <>
      <rect x="2.5" y="5" width="19" height="14" rx="3.5" />
      <path d="m10 9 5 3-5 3z" />
    </>,
  ],
  [
    "Weather",
    <>
      <path d="M8 3v1.5M3.8 5.8l1 1M2.5 10H4M12.2 5.8l-1 1" />
      <path d="M5.5 11a3 3 0 0 1 5.7-1.3" />
      <path d="M7.5 20a3.5 3.5 0 0 1-.3-7A5 5 0 0 1 17 13.5a3.2 3.2 0 0 1 .5 6.5z" />
    </>,
  ],
  ["Stocks", <path d="M3 17l5-5 4 3 8-8M15 7h5v5" />],
  ["Wikipedia", globe],
  [
    "Translation",
    <path d="M4 5h8M8 3v2M5.5 5c.7 3 2.8 5.5 5.5 6.5M10.5 5c-.8 3.4-3 6-6.5 7.5M13 21l4-10 4 10M14.5 17.5h5" />,
  ],
  [
    "Reddit",
    <>
      <ellipse cx="12" cy="14" rx="8" ry="5.5" />
      <path d="M12 8.5 13.5 3l4 1M9 16c1.8 1.2 4.2 1.2 6 0" />
      <circle cx="18.5" cy="4" r="1.2" />
      <circle cx="9" cy="13" r=".6" />
      <circle cx="15" cy="13" r=".6" />
    </>,
  ],
  [
    "HN",
    <>
      <rect x="3.5" y="3.5" width="17" height="17" rx="2" />
      <path d="m8.5 7.5 3.5 5 3.5-5M12 12.5v4.5" />
    </>,
  ],
  [
    "Location",
    <>
      <path d="M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z" />
      <circle cx="12" cy="10" r="2.5" />
    </>,
  ],
  [
    "Clipboard",
    <>
      <rect x="8" y="8" width="12" height="13" rx="2" />
      <path d="M16 8V5a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h2" />
    </>,
  ],
];

const DESKTOP_TOOLS: [string, ReactNode][] = [
  [
    "MeetingNotes",
    <>
      <rect x="2.5" y="6" width="13" height="12" rx="2" />
      <path d="m15.5 10.5 6-3.5v10l-6-3.5M5.5 10.5h7M5.5 13.5h4" />
    </>,
  ],
  [
    "ScreenAwareness",
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8M12 16v4" />
      <circle cx="11" cy="9.5" r="2.5" />
      <path d="m13 11.5 2 2" />
    </>,
  ],
];

const INTEGRATIONS: [string, string][] = [
  ["Gmail + Drive", "Gmail"],
  ["Microsoft 365", "Microsoft"],
  ["Notion", "Notion"],
  ["Slack", "Slack"],
  ["Linear", "Linear"],
  ["GitHub", "Github"],
  ["Todoist", "Todoist"],
  ["Spotify", "Spotify"],
  ["Strava", "Strava"],
];
const COMING_INTEGRATIONS = ["Jira", "Asana", "HubSpot", "Salesforce", "Airtable", "Figma", "Zoom", "Google Meet"];
const MOBILE_FEATURES = [
  "HealthKit",
  "Health Connect",
  "Contacts",
  "Messages",
  "Siri / App Intents",
  "Lock screen widget",
  "Apple Watch",
  "Android widgets",
];

function Section({ headline, body, children }: { headline: string; body: string; children: ReactNode }) {
  return (
    <section className="mx-auto max-w-6xl border-t border-white/5 py-20">
      <h2 className="text-3xl font-light tracking-tight sm:text-4xl">{headline}</h2>
      <p className="mt-4 max-w-2xl leading-relaxed text-zinc-400">{body}</p>
      <div className="mt-10">{children}</div>
    </section>
  );
}

const chip = "rounded-full border border-white/10 px-4 py-1.5 text-sm text-zinc-300";

export default function Tools() {
  const t = useTranslations("toolsPage");
  const title = `${t("eyebrow")} — Orva`;
  return (
    <main className="min-h-screen overflow-x-hidden bg-black px-6 pb-24 text-white">
      <PageHead
        title={title}
        description={t("subheadline")}
        path="/features/tools"
        ogTitle={title}
        ogDescription={t("subheadline")}
      />
      <section
        className="mx-auto max-w-3xl pb-20 text-center"
        style={{ paddingTop: "calc(8rem + env(safe-area-inset-top))" }}
      >
        <p className="text-xs uppercase tracking-widest text-zinc-500">{t("eyebrow")}</p>
        <h1 className="mt-6 text-5xl font-extralight tracking-tight sm:text-7xl">{t("headline")}</h1>
        <p className="mt-6 text-lg text-zinc-400">{t("subheadline")}</p>
      </section>

      <Section headline={t("platformsHeadline")} body={t("platformsBody")}>
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 md:grid-cols-6">
          {PLATFORMS.map((p) => (
            <div
              key={p.name}
              // Dimmed by its frame, logo and name: its words stay legible.
              className={`rounded-2xl border p-4 ${p.coming ? "border-white/5 text-white/50" : "border-white/10"}`}
              data-coming={p.coming ? "true" : undefined}
            >
              <span className={`block ${p.coming ? "opacity-50" : ""}`}>
                <LineIcon size={24}>{p.icon}</LineIcon>
              </span>
              <p className="mt-3 text-sm font-medium">{p.name}</p>
              <p className="mt-1 text-xs text-zinc-500">{t(p.note)}</p>
            </div>
          ))}
        </div>
      </Section>

      <Section headline={t("modelsHeadline")} body={t("modelsBody")}>
        <div className="flex flex-wrap gap-2">
          {MODELS.map(([label, maker]) => (
            <span key={label} className="rounded-full border border-white/10 px-4 py-2">
              <span className="text-sm text-white">{label}</span> <span className="text-xs text-zinc-500">{maker}</span>
            </span>
          ))}
        </div>
      </Section>

      <Section headline={t("webToolsHeadline")} body={t("webToolsBody")}>
        <div className="grid grid-cols-1 gap-8 sm:grid-cols-2 lg:grid-cols-3">
          {TOOLS.map(([key, icon]) => (
            <div key={key}>
              <span className="text-zinc-400">
                <LineIcon size={28}>{icon}</LineIcon>
              </span>
              <h3 className="mt-3 font-medium">{t(`tool${key}Name`)}</h3>
              <p className="mt-1 text-sm leading-relaxed text-zinc-400">{t(`tool${key}Desc`)}</p>
            </div>
          ))}
        </div>
      </Section>

      <Section headline={t("desktopHeadline")} body={t("desktopBody")}>
        <div className="grid grid-cols-1 gap-8 sm:grid-cols-2">
          {DESKTOP_TOOLS.map(([key, icon]) => (
            <div key={key}>
              <span className="text-zinc-400">
                <LineIcon size={28}>{icon}</LineIcon>
              </span>
              <h3 className="mt-3 flex items-center gap-2 font-medium">
                {t(`tool${key}Name`)}
                <span className="rounded-full border border-white/15 px-2 py-0.5 text-[10px] uppercase tracking-wider text-zinc-400">
                  {t("desktopBadge")}
                </span>
              </h3>
              <p className="mt-1 text-sm leading-relaxed text-zinc-400">{t(`tool${key}Desc`)}</p>
            </div>
          ))}
        </div>
      </Section>

      <Section headline={t("integrationsHeadline")} body={t("integrationsBody")}>
        <div className="grid grid-cols-1 gap-6 sm:grid-cols-2 lg:grid-cols-3">
          {INTEGRATIONS.map(([name, key]) => (
            <div key={key}>
              <h3 className="font-medium">{name}</h3>
              <p className="mt-1 text-sm text-zinc-400">{t(`integ${key}Tagline`)}</p>
            </div>
          ))}
        </div>
        <p className="mt-10 text-xs uppercase tracking-widest text-zinc-500">{t("comingSoon")}</p>
        <div className="mt-4 flex flex-wrap gap-2">
          {COMING_INTEGRATIONS.map((name) => (
            <span key={name} className={chip}>
              {name}
            </span>
          ))}
        </div>
      </Section>

      <Section headline={t("mobileHeadline")} body={t("mobileBody")}>
        <div className="flex flex-wrap gap-2">
          {MOBILE_FEATURES.map((name) => (
            <span key={name} className={chip}>
              {name}
            </span>
          ))}
        </div>
      </Section>

      <section className="flex flex-col items-center border-t border-white/5 pt-20 text-center">
        <p className="text-2xl font-light">{t("ctaBody")}</p>
        <Link
          to="/talk"
          className="mt-6 rounded-full bg-white px-8 py-3 text-sm font-medium text-black hover:opacity-90"
        >
          {t("ctaLink")}
        </Link>
      </section>
    </main>
  );
}
