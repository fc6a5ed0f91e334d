import { useState } from "react";
import { ApiError } from "../../lib/api-client.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { ConfirmPrompt } from "../../lib/ui/confirm-prompt.tsx";
import { publishMarketplaceDeck, unpublishMarketplaceDeck } from "./exchange.ts";
import type { Deck } from "./grading.ts";
import { useLearnText, type LearnTextKey } from "./learn-text.ts";

export interface PublishPanelProps {
  deck: Deck;
  publishedId: string | undefined;
  onPublished: (deckId: string, marketplaceId: string) => void;
  onUnpublished: (deckId: string) => void;
}

export function PublishPanel({ deck, publishedId, onPublished, onUnpublished }: PublishPanelProps) {
  const t = useLearnText();
  const [working, setWorking] = useState(false);
  const [asking, setAsking] = useState(false);
  const [result, setResult] = useState<{ key: LearnTextKey; ok: boolean } | null>(null);

  const publish = async () => {
    if (!getAccessToken()) return setResult({ key: "publishSignedOut", ok: false });
    setWorking(true);
    try {
      const description = deck.subtitle?.trim();
      const reply = await publishMarketplaceDeck({
        title: deck.title,
        questions: deck.cards.map((c) => c.question),
        ...(description ? { description } : {}),
      });
      if (typeof reply?.id !== "string" && typeof reply?.id !== "number") throw new Error("no id");
      onPublished(deck.id, String(reply.id));
      setResult({ key: "publishOk", ok: true });
    } catch (error) {
      setResult({
        key: error instanceof ApiError && error.status === 401 ? "publishSignedOut" : "publishError",
        ok: false,
      });
    } finally {
      setWorking(false);
    }
  };
  const unpublish = async (id: string) => {
    setWorking(true);
    try {
      await unpublishMarketplaceDeck(id);
      onUnpublished(deck.id);
      setResult({ key: "unpublishOk", ok: true });
    } catch (error) {
      // Gone from the marketplace already: forgotten here all the same.
      if (error instanceof ApiError && error.status === 404) {
        onUnpublished(deck.id);
        setResult({ key: "unpublishOk", ok: true });
      } else setResult({ key: "unpublishError", ok: false });
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="mt-4 flex flex-wrap items-center gap-3 border-t border-white/5 pt-3 text-xs">
      <span className="text-zinc-400">{publishedId ? t("published") : t("publishDeck")}</span>
      {publishedId ? (
        <button
          type="button"
          disabled={working}
          onClick={() => setAsking(true)}
          className="rounded-full border border-white/15 px-3 py-1 text-zinc-200 disabled:opacity-50"
        >
          {working ? t("unpublishing") : t("unpublishDeck")}
        </button>
      ) : (
        <button
          type="button"
          disabled={working}
          onClick={() => void publish()}
          className="rounded-full border border-white/15 px-3 py-1 text-zinc-200 disabled:opacity-50"
        >
          {working ? t("publishing") : t("publishDeck")}
        </button>
      )}
      {result && (
        <span role="status" className={result.ok ? "text-emerald-300" : "text-red-300"}>
          {t(result.key)}
        </span>
      )}
      {asking && publishedId && (
        <ConfirmPrompt
          question={t("confirmUnpublish")}
          yesLabel={t("confirmYes")}
          noLabel={t("confirmNo")}
          onAnswer={(yes) => {
            setAsking(false);
            if (yes) void unpublish(publishedId);
          }}
        />
      )}
    </div>
  );
}
