// The documents list: the local store first, then a sync with the service, then the store again.
import { Suspense, useEffect, useState } from "react";
import { Link } from "react-router";
import { useLocale, useTranslations } from "../../lib/i18n.tsx";
import { serverSyncClient } from "../../lib/memory/server-sync-client.ts";
import { listDocuments } from "../../lib/storage/db.ts";
import { getAccessToken, useHasAuthToken } from "../../lib/token-store.ts";
import { LazyEmptyState, LazyPageTabs } from "../../lib/ui/lazy.ts";
import { filterDocuments, formatAge, groupLabel, listItemOf, tabTypes, type DocumentListItem } from "./doc-types.ts";
import { NewDocumentDialog } from "./new-document-dialog.tsx";

type Listing =
  { state: "loading" } | { state: "error"; message: string } | { state: "ready"; items: DocumentListItem[] };

async function readList(): Promise<DocumentListItem[]> {
  return (await listDocuments()).map(listItemOf);
}

export default function DocumentsPage() {
  const t = useTranslations("documents");
  const locale = useLocale();
  const signedIn = useHasAuthToken();
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const [tab, setTab] = useState("all");
  const [search, setSearch] = useState("");
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    const token = getAccessToken();
    if (!token) return;
    let gone = false;
    void (async () => {
      try {
        const items = await readList();
        if (gone) return;
        setListing({ state: "ready", items });
      } catch (error) {
        if (!gone) setListing({ state: "error", message: String(error) });
        return;
      }
      try {
        await serverSyncClient.syncDocuments(token);
      } catch {
        return; // the list stays as the store had it
      }
      if (gone) return;
      const items = await readList().catch(() => null);
      if (!gone && items) setListing({ state: "ready", items });
    })();
    return () => {
      gone = true;
    };
  }, [signedIn, locale]);

  if (!signedIn || !getAccessToken()) {
    return (
      <Frame>
        <h1 className="text-2xl font-semibold text-white">{t("title")}</h1>
        <p className="mt-6 text-sm text-zinc-400">{t("notSignedIn")}</p>
      </Frame>
    );
  }

  const items = listing.state === "ready" ? listing.items : [];
  const types = tabTypes(items);
  const activeTab = tab === "all" || types.includes(tab) ? tab : "all";
  const shown = filterDocuments(items, activeTab, search);
  const onCreated = (item: DocumentListItem) => {
    setListing((l) => ({ state: "ready", items: [item, ...(l.state === "ready" ? l.items : [])] }));
    void readList()
      .then((fresh) => setListing({ state: "ready", items: fresh }))
      .catch(() => {});
  };

  return (
    <Frame>
      <header className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold text-white">{t("title")}</h1>
          {listing.state === "ready" && (
            <p className="mt-1 text-xs text-zinc-400">{t("count", { count: items.length })}</p>
          )}
        </div>
        {listing.state === "ready" && (
          <button
            type="button"
            onClick={() => setCreating(true)}
            className="rounded-full bg-white px-4 py-2 text-sm text-black"
          >
            {t("newDocument")}
          </button>
        )}
      </header>
      {listing.state === "loading" && (
        <ul className="mt-8 space-y-3" aria-busy="true" aria-label={t("loading")}>
          {[0, 1, 2].map((i) => (
            <li key={i} className="h-14 animate-pulse rounded-xl bg-zinc-900" />
          ))}
        </ul>
      )}
      {listing.state === "error" && (
        <p role="alert" className="mt-8 text-sm text-red-400">
          {t("loadError")} ({listing.message})
        </p>
      )}
      {listing.state === "ready" && (
        <Suspense fallback={null}>
          <label className="mt-8 block">
            <span className="sr-only">{t("searchLabel")}</span>
            <input
              type="search"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
              placeholder={t("searchPlaceholder")}
              className="w-full rounded-xl border border-white/10 bg-zinc-950 px-4 py-2 text-sm text-white placeholder:text-zinc-500"
            />
          </label>
          {types.length > 0 && (
            <LazyPageTabs
              className="mt-6"
              tabs={[{ id: "all", label: t("all") }, ...types.map((id) => ({ id, label: groupLabel(t, id) }))]}
              active={activeTab}
              onChange={setTab}
            />
          )}
          <div className={types.length > 0 ? "" : "mt-8"}>
            {shown.length > 0 ? (
              <ul className="space-y-2">
                {shown.map((item) => (
                  <li key={item.id}>
                    <Link
                      to={`/documents/${encodeURIComponent(item.id)}`}
                      className="flex items-center justify-between gap-4 rounded-xl border border-white/5 bg-zinc-950 px-4 py-3 hover:border-white/15"
                    >
                      <span className="min-w-0">
                        <span className="block truncate text-sm text-white">{item.title}</span>
                        <span className="mt-0.5 block text-xs text-zinc-400">{groupLabel(t, item.doc_type)}</span>
                      </span>
                      <span className="shrink-0 text-xs text-zinc-400">{formatAge(item.created_at)}</span>
                    </Link>
                  </li>
                ))}
              </ul>
            ) : items.length === 0 ? (
              <LazyEmptyState
                title={t("emptyTitle")}
                description={t("emptyHint")}
                action={{ label: t("newDocument"), onClick: () => setCreating(true) }}
              />
            ) : activeTab === "all" ? (
              <LazyEmptyState title={t("searchEmptyTitle")} description={t("filterEmptyHint")} />
            ) : (
              <LazyEmptyState
                title={t("filterEmptyTitle", { type: groupLabel(t, activeTab).toLocaleLowerCase(locale) })}
                description={t("filterEmptyHint")}
              />
            )}
          </div>
        </Suspense>
      )}
      {creating && <NewDocumentDialog onClose={() => setCreating(false)} onCreated={onCreated} />}
    </Frame>
  );
}

function Frame({ children }: { children: React.ReactNode }) {
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-32 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-3xl">{children}</div>
    </main>
  );
}
