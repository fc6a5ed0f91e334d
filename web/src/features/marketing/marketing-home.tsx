import { Suspense, useEffect, useRef, type ReactNode } from "react";
import { Helmet } from "react-helmet-async";
import { Link } from "react-router";
import { getAbVariant, useAbVariant } from "../../lib/ab.ts";
import { track } from "../../lib/analytics.ts";
import { DownloadGrid } from "../../lib/download-grid.tsx";
import { useTranslations } from "../../lib/i18n.tsx";
import { JsonLd } from "../../lib/json-ld.tsx";
import {
  COMPANY_NAME,
  CONTACT_EMAIL,
  OG_IMAGE,
  SITE_DESCRIPTION,
  SITE_TITLE,
  SITE_URL,
} from "../../lib/site-settings.ts";
import { useClientHydrated } from "../../lib/token-store.ts";
import { LazyParticleOrb } from "../../lib/ui/lazy.ts";

// The body renderer is heavy and optional: the hero reads the same without it.

const SCHEMA = "https://schema.org";

const HOME_SCHEMA = [
  {
    "@context": SCHEMA,
    "@type": "Organization",
    name: "Orva",
    legalName: COMPANY_NAME,
    url: SITE_URL,
    logo: `${SITE_URL}/orva-logo.svg`,
    description: `Orva is a voice-first AI companion with persistent memory, made by ${COMPANY_NAME}.`,
    email: CONTACT_EMAIL,
    sameAs: [],
  },
  {
    "@context": SCHEMA,
    "@type": "SoftwareApplication",
    name: "Orva",
    applicationCategory: "ProductivityApplication",
    description: SITE_DESCRIPTION,
    url: SITE_URL,
    image: OG_IMAGE,
    operatingSystem: "macOS, Windows, Linux, iOS, Android, Web",
    publisher: { "@type": "Organization", name: COMPANY_NAME },
  },
  { "@context": SCHEMA, "@type": "WebSite", name: "Orva", url: SITE_URL, description: SITE_DESCRIPTION },
];

// Feature icons: 24-pixel line drawings.
const icon = (children: ReactNode) => (
  <svg
    width="24"
    height="24"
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
const FEATURES = [
  {
    key: "speaks",
    icon: icon(
      <>
        <rect x="9" y="3" width="6" height="11" rx="3" />
        <path d="M5 11a7 7 0 0 0 14 0M12 18v3M9 21h6" />
      </>,
    ),
  },
  {
    key: "remembers",
    icon: icon(
      <>
        <circle cx="6" cy="6" r="2.5" />
        <circle cx="18" cy="8" r="2.5" />
        <circle cx="10" cy="18" r="2.5" />
        <path d="M8.4 6.5 15.5 7.6M16.6 10.1l-5 5.8M7 8.4l2.2 7.2" />
      </>,
    ),
  },
  { key: "acts", icon: icon(<path d="M13 2 4 14h7l-1 8 9-12h-7z" />) },
  {
    key: "meetings",
    icon: icon(
      <>
        <rect x="3" y="4" width="18" height="12" rx="2" />
        <path d="M8 20h8M12 16v4" />
      </>,
    ),
  },
] as const;

function Hero() {
  const t = useTranslations("home");
  const variant = useAbVariant("hero");
  const hydrated = useClientHydrated();
  const impressionSent = useRef(false);
  useEffect(() => {
    if (!hydrated || impressionSent.current) return;
    impressionSent.current = true;
    track("ab_impression", { experiment: "hero", variant: getAbVariant("hero") });
  }, [hydrated]);
  const v = variant === "B" ? "B" : "A";
  return (
    <section className="relative h-screen w-screen overflow-hidden">
      <div className="absolute" style={{ left: "-22.5%", top: "-22.5%", width: "145%", height: "145%" }}>
        <Suspense fallback={null}>
          <LazyParticleOrb state="idle" shape="grid" particleCount={5000} />
        </Suspense>
      </div>
      <div
        className="pointer-events-none absolute inset-0"
        style={{ background: "radial-gradient(ellipse 70% 70% at 50% 50%, transparent 30%, rgba(0,0,0,0.75) 100%)" }}
      />
      <div className="relative z-10 flex h-full flex-col items-center justify-center px-6 text-center">
        <h1 className="hero-heading text-5xl font-light leading-tight tracking-tight text-white sm:text-7xl">
          {t(`hero${v}Line0`)}
          <br />
          {t(`hero${v}Line1`)}
        </h1>
        <p className="mt-6 text-lg text-zinc-400">{t(`hero${v}Subline`)}</p>
        <Link
          to="/talk"
          onClick={() => track("ab_cta_click", { experiment: "hero", variant })}
          className="mt-10 rounded-full bg-white px-8 py-3 text-sm font-medium text-black transition-opacity hover:opacity-90"
        >
          {t(`hero${v}Cta`)}
        </Link>
      </div>
    </section>
  );
}

/** The public home page at "/" in a browser; part of the main script. */
export function MarketingHome() {
  const tf = useTranslations("features");
  const td = useTranslations("download");
  return (
    <main className="overflow-x-hidden bg-black text-white">
      <Helmet>
        <title>{SITE_TITLE}</title>
        <meta name="description" content={SITE_DESCRIPTION} />
        <link rel="canonical" href={`${SITE_URL}/`} />
        <meta property="og:type" content="website" />
        <meta property="og:site_name" content="Orva" />
        <meta property="og:title" content={SITE_TITLE} />
        <meta property="og:description" content={SITE_DESCRIPTION} />
        <meta property="og:image" content={OG_IMAGE} />
        <meta name="twitter:card" content="summary_large_image" />
        <meta name="twitter:title" content={SITE_TITLE} />
        <meta name="twitter:description" content={SITE_DESCRIPTION} />
      </Helmet>
      <JsonLd schema={HOME_SCHEMA} />
      <Hero />
      <section className="mx-auto grid max-w-6xl grid-cols-1 gap-10 px-6 py-24 sm:grid-cols-2 md:grid-cols-4">
        {FEATURES.map((feature) => (
          <div key={feature.key}>
            <div className="text-zinc-400">{feature.icon}</div>
            <h2 className="mt-4 text-lg font-medium text-white">{tf(`${feature.key}Headline`)}</h2>
            <p className="mt-2 text-sm leading-relaxed text-zinc-400">{tf(`${feature.key}Body`)}</p>
          </div>
        ))}
      </section>
      <section className="mx-auto flex max-w-5xl flex-col items-center px-6 pb-32 text-center">
        <h2 className="text-4xl font-light tracking-tight sm:text-5xl">{td("headline")}</h2>
        <p className="mt-4 text-zinc-400">{td("subheading")}</p>
        <div className="mt-10 w-full">
          <DownloadGrid />
        </div>
        <p className="mt-8 text-sm text-zinc-500">
          Or{" "}
          <Link to="/talk" className="text-zinc-300 underline underline-offset-4 hover:text-white">
            use Orva in your browser
          </Link>{" "}
          — no install.
        </p>
      </section>
    </main>
  );
}
