// Decks to take in: the community's, a pasted share code, and the ready-made catalogue.
import { useEffect, useState } from "react";
import { ApiError } from "../../lib/api-client.ts";
import { CATALOG_DECKS, catalogDeckToDeck, type CatalogDeck } from "./catalog-decks.ts";
import { decodeShareCode, installMarketplaceDeck, listMarketplaceDecks, type MarketplaceSummary } from "./exchange.ts";
import type { Deck } from "./grading.ts";
import { useLearnText } from "./learn-text.ts";

export interface LibraryTabProps {
  decks: readonly Deck[];
  /** `stay`: the library stays in front (a code's import says so in its own box). */
  onImport: (deck: Deck, stay?: boolean) => void;
}

/** The time an imported deck is made at. */
const clockNow = () => Date.now();

const box = "rounded-2xl border border-white/10 bg-zinc-950 p-5";
const button = "rounded-full border border-white/15 px-3 py-1 text-xs text-white disabled:opacity-50";

function CommunityDecks({ onImport }: { onImport: (deck: Deck) => void }) {
  const t = useLearnText();
  const [field, setField] = useState("");
  const [search, setSearch] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [listing, setListing] = useState<{ key: string; list: MarketplaceSummary[] | null } | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const key = `${search}\u0000${attempt}`;

  useEffect(() => {
    let gone = false;
    listMarketplaceDecks(search ? { q: search } : {}).then(
      (list) => !gone && setListing({ key, list: Array.isArray(list) ? list : [] }),
      () => !gone && setListing({ key, list: null }),
    );
    return () => {
      gone = true;
    };
  }, [search, key]);

  const install = async (id: string) => {
    setInstalling(id);
    setFailed(null);
    try {
      const deck = await installMarketplaceDeck(id, clockNow());
      if (!deck) throw new Error("no cards");
      onImport(deck);
    } catch (error) {
      setInstalling(null);
      setFailed(id);
      // Gone from the marketplace: the list is read again.
      if (error instanceof ApiError && error.status === 404) setAttempt((n) => n + 1);
    }
  };
  const apply = () => setSearch(field.trim());
  const shown = listing?.key === key ? listing.list : undefined;
  return (
    <section className={box}>
      <h2 className="text-base text-white">{t("communityHeading")}</h2>
      <p className="mt-1 text-xs text-zinc-400">{t("communityHint")}</p>
      <div className="mt-3 flex gap-2">
        <input
          type="search"
          aria-label={t("communitySearchPlaceholder")}
          value={field}
          onChange={(e) => setField(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && apply()}
          placeholder={t("communitySearchPlaceholder")}
          className="min-w-0 flex-1 rounded-lg border border-white/10 bg-black px-3 py-1.5 text-sm text-white placeholder:text-zinc-500"
        />
        <button type="button" onClick={apply} className={button}>
          {t("communitySearch")}
        </button>
        {search && (
          <button
            type="button"
            onClick={() => {
              setField("");
              setSearch("");
            }}
            className={button}
          >
            {t("communityClear")}
          </button>
        )}
      </div>
      <div className="mt-4">
        {shown === undefined ? (
          <ul className="space-y-2" aria-busy="true">
            {[0, 1, 2].map((i) => (
              <li key={i} className="h-12 animate-pulse rounded-xl bg-zinc-900" />
            ))}
          </ul>
        ) : shown === null ? (
          <p className="text-sm text-red-300">
            {t("communityError")}{" "}
            <button type="button" onClick={() => setAttempt((n) => n + 1)} className="underline">
              {t("communityRetry")}
            </button>
          </p>
        ) : shown.length === 0 ? (
          <p className="text-sm text-zinc-400">{search ? t("communityNoResults") : t("communityEmpty")}</p>
        ) : (
          <ul className="space-y-2">
            {shown.map((d) => (
              <li key={d.id} className="flex items-start justify-between gap-3 rounded-xl bg-white/5 p-3">
                <div className="min-w-0">
                  <p className="text-sm text-white">{d.title}</p>
                  <p className="text-xs text-zinc-400">
                    {d.tag ? `${d.tag} · ` : ""}
                    {t("installsCount", { n: d.install_count })}
                  </p>
                  {d.description && <p className="mt-1 text-xs text-zinc-300">{d.description}</p>}
                  {failed === d.id && <p className="mt-1 text-xs text-red-300">{t("installError")}</p>}
                </div>
                <button
                  type="button"
                  disabled={installing === d.id}
                  onClick={() => void install(d.id)}
                  className={button}
                >
                  {installing === d.id ? t("installing") : t("installDeck")}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}

function ImportCodeBox({ onImport }: { onImport: (deck: Deck, stay: boolean) => void }) {
  const t = useLearnText();
  const [code, setCode] = useState("");
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const submit = () => {
    const deck = decodeShareCode(code, clockNow());
    if (!deck) return setMessage({ text: t("importInvalid"), ok: false });
    onImport(deck, true);
    setCode("");
    setMessage({ text: t("importOk", { title: deck.title, n: deck.cards.length }), ok: true });
  };
  return (
    <section className={box}>
      <h2 className="text-base text-white">{t("importCodeTitle")}</h2>
      <p className="mt-1 text-xs text-zinc-400">{t("importCodeHint")}</p>
      <textarea
        rows={3}
        aria-label={t("importCodeTitle")}
        value={code}
        onChange={(e) => {
          setCode(e.target.value);
          setMessage(null);
        }}
        placeholder={t("importCodePlaceholder")}
        className="mt-3 w-full rounded-lg border border-white/10 bg-black p-2 font-mono text-xs text-white placeholder:text-zinc-500"
      />
      <button type="button" disabled={!code.trim()} onClick={submit} className={`mt-2 ${button}`}>
        {t("importFromCode")}
      </button>
      {message && (
        <p role="status" className={`mt-2 text-sm ${message.ok ? "text-emerald-300" : "text-red-300"}`}>
          {message.text}
        </p>
      )}
    </section>
  );
}

function CatalogTile({ entry, held, onImport }: { entry: CatalogDeck; held: boolean; onImport: () => void }) {
  const t = useLearnText();
  const [preview, setPreview] = useState(false);
  return (
    <li data-catalog={entry.id} className="rounded-xl bg-white/5 p-4">
      <p className="text-sm text-white">{entry.title}</p>
      <p className="text-xs text-zinc-400">
        {entry.subtitle} · {t("cardsCount", { n: entry.questions.length })}
      </p>
      <p className="mt-1 text-xs text-zinc-300">{entry.description}</p>
      <div className="mt-3 flex gap-2">
        {held ? (
          <span className="text-xs text-emerald-300">{t("imported")}</span>
        ) : (
          <button type="button" onClick={onImport} className={button}>
            {t("importDeck")}
          </button>
        )}
        <button
          type="button"
          aria-expanded={preview}
          onClick={() => setPreview((p) => !p)}
          className="text-xs text-zinc-400 underline"
        >
          {preview ? t("hidePreview") : t("showPreview")}
        </button>
      </div>
      {preview && (
        <ul className="mt-2 space-y-1 text-xs text-zinc-300">
          {entry.questions.slice(0, 3).map((q) => (
            <li key={q.id}>
              <span className="text-zinc-500 uppercase">{q.kind}</span> {q.prompt}
            </li>
          ))}
          {entry.questions.length > 3 && (
            <li className="text-zinc-400">{t("andMore", { n: entry.questions.length - 3 })}</li>
          )}
        </ul>
      )}
    </li>
  );
}

export function LibraryTab({ decks, onImport }: LibraryTabProps) {
  const t = useLearnText();
  return (
    <div className="space-y-5">
      <p className="text-xs text-zinc-400">{t("libraryHint")}</p>
      <CommunityDecks onImport={onImport} />
      <ImportCodeBox onImport={onImport} />
      <section>
        <h2 className="mb-3 text-xs tracking-widest text-zinc-400 uppercase">{t("catalogHeading")}</h2>
        <ul className="grid gap-3 sm:grid-cols-2">
          {CATALOG_DECKS.map((entry) => (
            <CatalogTile
              key={entry.id}
              entry={entry}
              held={decks.some((d) => d.id === entry.id)}
              onImport={() => onImport(catalogDeckToDeck(entry, clockNow()))}
            />
          ))}
        </ul>
      </section>
    </div>
  );
}
