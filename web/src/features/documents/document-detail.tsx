// One document: the device's copy first, else the service's, rendered as Markdown.
import { Suspense, useEffect, useRef, useState } from "react";
import { Link, useParams } from "react-router";
import { useTranslations } from "../../lib/i18n.tsx";
import { useHasAuthToken } from "../../lib/token-store.ts";
import { LazyMarkdownContent } from "../../lib/ui/lazy.ts";
import { copyTextOf, isMeetingType, singularLabel, type DocumentView } from "./doc-types.ts";
import { MeetingDocumentView } from "./meeting-document-view.tsx";
import { readDocument, type DocumentReading } from "./read-document.ts";

export const COPIED_MS = 2_000;

export default function DocumentDetailPage() {
  const t = useTranslations("documents");
  const { id = "" } = useParams();
  const signedIn = useHasAuthToken();
  // Kept with the id it belongs to, so another id reads as loading at once.
  const [read, setRead] = useState<{ id: string; reading: DocumentReading } | null>(null);
  const reading = read?.id === id ? read.reading : null;

  useEffect(() => {
    if (!signedIn) return;
    let gone = false;
    void readDocument(id).then((r) => {
      if (!gone) setRead({ id, reading: r });
    });
    return () => {
      gone = true;
    };
  }, [id, signedIn]);

  let body;
  if (!signedIn) body = <p className="text-sm text-zinc-400">{t("notSignedIn")}</p>;
  else if (reading === null)
    body = (
      <div aria-busy="true" aria-label={t("loading")} className="space-y-4">
        <div className="h-8 w-2/3 animate-pulse rounded-lg bg-zinc-900" />
        <div className="h-40 animate-pulse rounded-xl bg-zinc-900" />
      </div>
    );
  else if ("missing" in reading)
    body = (
      <div>
        <p className="text-sm text-zinc-300">{reading.missing === "notFound" ? t("notFound") : t("notFoundOther")}</p>
        <Link to="/documents" className="mt-4 inline-block text-sm text-white underline">
          {t("backToDocuments")}
        </Link>
      </div>
    );
  else body = <Shown view={reading.found} />;

  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-32 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-3xl">{body}</div>
    </main>
  );
}

function Shown({ view }: { view: DocumentView }) {
  const t = useTranslations("documents");
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyTextOf(view));
    } catch {
      return; // the button keeps its text
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <article>
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <Link to="/documents" className="text-xs tracking-widest text-zinc-400 uppercase hover:text-white">
            {t("title")}
          </Link>
          <h1 className="mt-2 text-2xl font-semibold break-words text-white">{view.title}</h1>
          <p className="mt-1 text-xs text-zinc-400">{singularLabel(t, view.doc_type)}</p>
        </div>
        <button
          type="button"
          onClick={() => void copy()}
          className="rounded-full border border-white/15 px-4 py-2 text-sm text-white"
        >
          {copied ? t("copied") : t("copyNotes")}
        </button>
      </header>
      <div className="mt-8">
        <Suspense fallback={null}>
          {isMeetingType(view.doc_type) ? (
            <MeetingDocumentView content={view.content} metadata={view.metadata} />
          ) : (
            <LazyMarkdownContent content={view.content} />
          )}
        </Suspense>
      </div>
      <footer className="mt-12">
        <Link to="/talk" className="text-sm text-white underline">
          {t("continueInChat")}
        </Link>
      </footer>
    </article>
  );
}
