import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";

function GraphDrawing() {
  const outer: [number, number][] = [
    [60, 50],
    [240, 50],
    [100, 160],
    [210, 160],
  ];
  return (
    <svg viewBox="0 0 300 200" width="300" height="200" className="max-w-full" aria-hidden="true">
      {outer.map(([x, y]) => (
        <line key={`${x},${y}`} x1="150" y1="100" x2={x} y2={y} stroke="#52525b" strokeWidth="1" />
      ))}
      <line x1="60" y1="50" x2="100" y2="160" stroke="#3f3f46" strokeWidth="1" />
      <line x1="240" y1="50" x2="210" y2="160" stroke="#3f3f46" strokeWidth="1" />
      {outer.map(([x, y]) => (
        <circle key={`n${x},${y}`} cx={x} cy={y} r="3.5" fill="#d4d4d8" />
      ))}
      <circle cx="150" cy="100" r="5" fill="#fff" />
    </svg>
  );
}

function TimelineDrawing() {
  return (
    <svg viewBox="0 0 300 160" width="300" height="160" className="max-w-full" aria-hidden="true">
      <line x1="40" y1="80" x2="260" y2="80" stroke="#3f3f46" strokeWidth="1" />
      <line x1="80" y1="80" x2="240" y2="80" stroke="#a1a1aa" strokeWidth="1" strokeDasharray="4 3" />
      {[80, 140, 200].map((x) => (
        <circle key={x} cx={x} cy="80" r="3.5" fill="#71717a" />
      ))}
      <line x1="240" y1="80" x2="240" y2="44" stroke="#71717a" strokeWidth="1" />
      <circle cx="240" cy="44" r="3" fill="#d4d4d8" />
      <circle cx="240" cy="80" r="5" fill="#fff" />
    </svg>
  );
}

export default function Memory() {
  const t = useTranslations("memory");
  const title = `${t("eyebrow")} — Orva`;
  return (
    <main className="min-h-screen overflow-x-hidden bg-black px-6 pb-24 text-white">
      <PageHead
        title={title}
        description={t("subheadline")}
        path="/features/memory"
        ogTitle={title}
        ogDescription={t("subheadline")}
      />
      <section
        className="mx-auto max-w-3xl text-center"
        style={{ paddingTop: "calc(8rem + env(safe-area-inset-top))" }}
      >
        <p className="text-xs uppercase tracking-widest text-zinc-500">{t("eyebrow")}</p>
        <h1 className="mt-6 text-5xl font-extralight tracking-tight sm:text-7xl">{t("headline")}</h1>
        <p className="mt-6 text-lg text-zinc-400">{t("subheadline")}</p>
      </section>
      <section className="mx-auto mt-32 grid max-w-5xl items-center gap-12 md:grid-cols-2">
        <div>
          <h2 className="text-3xl font-light tracking-tight">{t("graphHeadline")}</h2>
          <p className="mt-4 leading-relaxed text-zinc-400">{t("graphBody")}</p>
        </div>
        <div className="flex justify-center">
          <GraphDrawing />
        </div>
      </section>
      <section className="mx-auto mt-32 max-w-2xl text-center">
        <h2 className="text-3xl font-light tracking-tight">{t("searchHeadline")}</h2>
        <p className="mt-4 leading-relaxed text-zinc-400">{t("searchBody")}</p>
      </section>
      <section className="mx-auto mt-32 grid max-w-5xl items-center gap-12 md:grid-cols-2">
        <div data-drawing="timeline" className="order-2 flex justify-center md:order-1">
          <TimelineDrawing />
        </div>
        <div className="order-1 md:order-2">
          <h2 className="text-3xl font-light tracking-tight">{t("persistHeadline")}</h2>
          <p className="mt-4 leading-relaxed text-zinc-400">{t("persistBody")}</p>
        </div>
      </section>
      <p className="mx-auto mt-32 max-w-xl text-center text-sm leading-relaxed text-zinc-500">{t("privacyNote")}</p>
      <section className="mt-20 flex flex-col items-center text-center">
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
