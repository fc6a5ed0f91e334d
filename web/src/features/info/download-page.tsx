import { Link } from "react-router";
import { DownloadGrid } from "../../lib/download-grid.tsx";
import { useTranslations } from "../../lib/i18n.tsx";
import { PageHead } from "../../lib/page-head.tsx";

export default function Download() {
  const t = useTranslations("downloadPage");
  return (
    <main className="min-h-screen bg-black px-6 pt-32 pb-24 text-white">
      <PageHead
        title="Download | Orva"
        description={t("subheading")}
        path="/download"
        ogTitle="Download — Orva"
        ogDescription={t("subheading")}
      />
      <div className="mx-auto flex max-w-5xl flex-col items-center text-center">
        <h1 className="text-5xl font-light tracking-tight sm:text-6xl">{t("headline")}</h1>
        <p className="mt-4 text-lg text-zinc-400">{t("subheading")}</p>
        <div className="mt-12 w-full">
          <DownloadGrid />
        </div>
        <p className="mt-16 w-full border-t border-white/10 pt-8 text-sm text-zinc-500">
          {t("webFallback")}{" "}
          <Link to="/talk" className="text-zinc-300 underline underline-offset-4 hover:text-white">
            {t("webFallbackLink")}
          </Link>
        </p>
      </div>
    </main>
  );
}
