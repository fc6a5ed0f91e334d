// Flash cards with spaced repetition: the decks, a practice session, and decks made by hand.
import { Suspense, useEffect, useRef, useState } from "react";
import { ConfirmPrompt } from "../../lib/ui/confirm-prompt.tsx";
import { LazyEmptyState, LazyPageTabs } from "../../lib/ui/lazy.ts";
import { CreateDeckForm } from "./create-deck-form.tsx";
import { CredentialPanel } from "./credential-panel.tsx";
import { DeckCard } from "./deck-card.tsx";
import { loadDecks, removeDeck, restoreStarterDecks, upsertDeck } from "./deck-store.ts";
import {
  loadCredentialRecords,
  loadPublishedIds,
  saveCredentialRecords,
  savePublishedIds,
  type CredentialRecord,
} from "./exchange.ts";
import { GenerateDeckForm } from "./generate-deck-form.tsx";
import { LibraryTab } from "./library-tab.tsx";
import { PublishPanel } from "./publish-panel.tsx";
import { SharePanel } from "./share-panel.tsx";
import type { Deck, StudyCard } from "./grading.ts";
import { useLearnText } from "./learn-text.ts";
import { deckMasteryShare, deckStats, dueCards, isDeckMastered } from "./schedule.ts";
import { StudySession } from "./study-session.tsx";

export const REVIEW_AHEAD_CARDS = 12;

/** The time the page clock is set to. */
const clockNow = () => Date.now();

interface Session {
  deckId: string;
  batch: StudyCard[];
  nowMs: number;
}

export default function LearnPage() {
  const t = useLearnText();
  const [decks, setDecks] = useState<Deck[] | null>(null);
  const [tab, setTab] = useState("decks");
  const [nowMs, setNowMs] = useState(() => clockNow());
  const [session, setSession] = useState<Session | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [published, setPublished] = useState<Record<string, string>>({});
  const [credentials, setCredentials] = useState<Record<string, CredentialRecord>>({});
  const current = useRef<Deck[]>([]);
  // Writes wait for the stored decks: a deck made before they arrive must join them, not replace them.
  const loaded = useRef<Promise<unknown>>(Promise.resolve());
  const keep = (list: Deck[]) => {
    current.current = list;
    setDecks(list);
  };

  useEffect(() => {
    let gone = false;
    // Starter decks made now are due now: the page clock reads the same time.
    const now = clockNow();
    loaded.current = loadDecks(now).then((list) => {
      if (gone) return;
      keep(list);
      setNowMs(now);
    });
    void loadPublishedIds().then((ids) => !gone && setPublished(ids));
    void loadCredentialRecords().then((records) => !gone && setCredentials(records));
    return () => {
      gone = true;
    };
  }, []);

  const changePublished = (change: (ids: Record<string, string>) => Record<string, string>) =>
    setPublished((ids) => {
      const next = change(ids);
      void savePublishedIds(next);
      return next;
    });
  const onRecord = (deckId: string, record: CredentialRecord) =>
    setCredentials((records) => {
      const next = { ...records, [deckId]: record };
      void saveCredentialRecords(next);
      return next;
    });
  const forget = (deckId: string) =>
    changePublished((ids) => Object.fromEntries(Object.entries(ids).filter(([id]) => id !== deckId)));
  const credentialFor = (deck: Deck, score: number, variant: "card" | "summary") => (
    <CredentialPanel
      deckId={deck.id}
      skill={deck.title}
      score={score}
      record={credentials[deck.id]}
      onRecord={onRecord}
      variant={variant}
    />
  );

  const start = (deck: Deck, ahead: boolean) => {
    const now = clockNow();
    setNowMs(now);
    const batch = ahead
      ? [...deck.cards].sort((a, b) => a.review.dueAtMs - b.review.dueAtMs).slice(0, REVIEW_AHEAD_CARDS)
      : dueCards(deck.cards, now);
    if (batch.length > 0) setSession({ deckId: deck.id, batch, nowMs: now });
  };
  const finish = (reviewed: StudyCard[]) => {
    // Found again by id: the list may have changed while the session ran.
    const deck = current.current.find((d) => d.id === session?.deckId);
    if (!deck) return;
    const byId = new Map(reviewed.map((c) => [c.question.id, c]));
    const cards = deck.cards.map((c) => byId.get(c.question.id) ?? c);
    void loaded.current.then(() => upsertDeck(current.current, { ...deck, cards })).then(keep);
  };
  const leave = () => {
    setSession(null);
    setNowMs(clockNow());
  };
  const created = (deck: Deck, stay = false) => {
    void loaded.current
      .then(() => upsertDeck(current.current, deck))
      .then((list) => {
        keep(list);
        setNowMs(clockNow());
        if (!stay) setTab("decks");
      });
  };

  const sessionDeck = session && decks?.find((d) => d.id === session.deckId);
  const due = (decks ?? []).reduce((sum, d) => sum + deckStats(d, nowMs).due, 0);
  return (
    <main className="min-h-screen bg-black px-5 pt-24 pb-32 text-zinc-200 sm:px-6">
      <div className="mx-auto max-w-3xl">
        <h1 className="text-2xl font-semibold text-white">
          {sessionDeck ? t("sessionTitle", { deck: sessionDeck.title }) : t("title")}
        </h1>
        {!sessionDeck && <p className="mt-1 text-sm text-zinc-400">{t("subtitle")}</p>}
        <div className="mt-8">
          {sessionDeck && session ? (
            <StudySession
              deck={sessionDeck}
              batch={session.batch}
              nowMs={session.nowMs}
              onFinish={finish}
              onExit={leave}
              credential={(score) =>
                score >= 0.8 || credentials[sessionDeck.id]?.status === "earned"
                  ? credentialFor(sessionDeck, score, "summary")
                  : null
              }
            />
          ) : (
            <Suspense fallback={null}>
              <LazyPageTabs
                tabs={[
                  { id: "decks", label: due > 0 ? `${t("tabDecks")} (${due})` : t("tabDecks") },
                  { id: "library", label: t("tabLibrary") },
                  { id: "create", label: t("tabCreate") },
                ]}
                active={tab}
                onChange={setTab}
              />
              {tab === "create" ? (
                <div className="space-y-5">
                  <GenerateDeckForm onCreate={(deck) => created(deck)} />
                  <p className="text-center text-xs text-zinc-400">{t("orDivider")}</p>
                  <CreateDeckForm onCreate={(deck) => created(deck)} />
                </div>
              ) : tab === "library" ? (
                <LibraryTab decks={decks ?? []} onImport={created} />
              ) : decks === null ? (
                <ul className="space-y-3" aria-busy="true">
                  {[0, 1, 2].map((i) => (
                    <li key={i} className="h-40 animate-pulse rounded-2xl bg-zinc-900" />
                  ))}
                </ul>
              ) : decks.length === 0 ? (
                <LazyEmptyState
                  title={t("noDecks")}
                  description={t("noDecksHint")}
                  action={{ label: t("tabCreate"), onClick: () => setTab("create") }}
                />
              ) : (
                <>
                  <ul className="space-y-4">
                    {decks.map((deck) => (
                      <DeckCard
                        key={deck.id}
                        deck={deck}
                        nowMs={nowMs}
                        onPractice={() => start(deck, false)}
                        onReviewAhead={() => start(deck, true)}
                        onDelete={() => setDeleting(deck.id)}
                        share={<SharePanel deck={deck} />}
                        publish={
                          deck.seeded ? null : (
                            <PublishPanel
                              deck={deck}
                              publishedId={published[deck.id]}
                              onPublished={(id, marketplaceId) =>
                                changePublished((ids) => ({ ...ids, [id]: marketplaceId }))
                              }
                              onUnpublished={forget}
                            />
                          )
                        }
                        credential={
                          isDeckMastered(deck, nowMs) || credentials[deck.id]?.status === "earned"
                            ? credentialFor(deck, deckMasteryShare(deck, nowMs), "card")
                            : null
                        }
                      />
                    ))}
                  </ul>
                  <button
                    type="button"
                    onClick={() => void restoreStarterDecks(current.current, clockNow()).then(keep)}
                    className="mt-6 text-sm text-zinc-300 underline"
                  >
                    {t("restoreStarters")}
                  </button>
                </>
              )}
            </Suspense>
          )}
        </div>
      </div>
      {deleting && (
        <ConfirmPrompt
          question={t("confirmDelete")}
          yesLabel={t("confirmYes")}
          noLabel={t("confirmNo")}
          onAnswer={(yes) => {
            const id = deleting;
            setDeleting(null);
            if (yes) {
              // The community copy stays published; only this device forgets it.
              forget(id);
              void removeDeck(current.current, id).then(keep);
            }
          }}
        />
      )}
    </main>
  );
}
