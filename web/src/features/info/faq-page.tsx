import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { JsonLd } from "../../lib/json-ld.tsx";
import { PageHead } from "../../lib/page-head.tsx";

// The questions shown, in order; the structured data lists the same.
const ENTRIES = [1, 2, 3, 5, 6];

export default function Faq() {
  const t = useTranslations("faq");
  const entries = ENTRIES.map((n) => ({ n, question: t(`q${n}`), answer: t(`a${n}`) }));
  return (
    <main className="min-h-screen bg-black px-6 pt-28 pb-24 text-white">
      <PageHead
        title={t("metaTitle")}
        description={t("metaDesc")}
        path="/faq"
        ogTitle={t("metaTitle")}
        ogDescription={t("metaDesc")}
      />
      <JsonLd
        schema={{
          "@context": "https://schema.org",
          "@type": "FAQPage",
          mainEntity: entries.map((entry) => ({
            "@type": "Question",
            name: entry.question,
            acceptedAnswer: { "@type": "Answer", text: entry.answer },
          })),
        }}
      />
      <div className="mx-auto max-w-2xl">
        <Link to="/" className="text-xs uppercase tracking-widest text-zinc-500 hover:text-zinc-300">
          {t("back")}
        </Link>
        <h1 className="mt-8 text-4xl font-light tracking-tight sm:text-5xl">{t("heading")}</h1>
        <p className="mt-4 text-zinc-400">{t("subheading")}</p>
        {entries.map((entry) => (
          <section key={entry.n} className="mt-12">
            <h2 className="text-xl font-medium text-white">{entry.question}</h2>
            <p className="mt-3 leading-relaxed text-zinc-400">{entry.answer}</p>
          </section>
        ))}
        <p className="mt-16 text-zinc-400">
          {t("readyToTry")}{" "}
          <Link to="/talk" className="text-white underline underline-offset-4">
            {t("talkToOrva")}
          </Link>
        </p>
      </div>
    </main>
  );
}
