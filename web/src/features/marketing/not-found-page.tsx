import { Helmet } from "react-helmet-async";
import { Link } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";

/** A path that no route matches, in a browser; part of the main script. */
export function NotFoundPage() {
  const t = useTranslations("notFound");
  return (
    <main className="flex min-h-screen flex-col items-center justify-center bg-black px-6 text-center text-white">
      <Helmet>
        <title>{t("metaTitle")}</title>
        <meta name="robots" content="noindex" />
      </Helmet>
      <div className="flex h-24 w-24 items-center justify-center rounded-full border border-white/20 text-2xl font-light text-zinc-300">
        404
      </div>
      <h1 className="mt-8 text-3xl font-light tracking-tight">{t("title")}</h1>
      <p className="mt-3 max-w-md text-zinc-400">{t("body")}</p>
      <div className="mt-10 flex gap-3">
        <Link to="/" className="rounded-full bg-white px-6 py-2.5 text-sm font-medium text-black hover:opacity-90">
          {t("goHome")}
        </Link>
        <Link
          to="/talk"
          className="rounded-full border border-white/20 px-6 py-2.5 text-sm text-white hover:border-white/40"
        >
          {t("talkToOrva")}
        </Link>
      </div>
    </main>
  );
}
