import { useState } from "react";
import { ApiError } from "../../lib/api-client.ts";
import { getAccessToken } from "../../lib/token-store.ts";
import { generateDeck } from "./exchange.ts";
import type { Deck } from "./grading.ts";
import { useLearnText, type LearnTextKey } from "./learn-text.ts";

const COUNTS = [5, 10, 15, 20];
const LEVELS: [string, LearnTextKey][] = [
  ["beginner", "levelBeginner"],
  ["intermediate", "levelIntermediate"],
  ["advanced", "levelAdvanced"],
];

export function GenerateDeckForm({ onCreate }: { onCreate: (deck: Deck) => void }) {
  const t = useLearnText();
  const [topic, setTopic] = useState("");
  const [count, setCount] = useState(10);
  const [level, setLevel] = useState("beginner");
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState<LearnTextKey | null>(null);

  const generate = async () => {
    if (working) return;
    if (!topic.trim()) return setMessage("generateNeedTopic");
    if (!getAccessToken()) return setMessage("generateSignedOut");
    setWorking(true);
    setMessage(null);
    try {
      const deck = await generateDeck(topic, count, level, Date.now());
      if (!deck) setMessage("generateBadTopic");
      else {
        setTopic("");
        onCreate(deck);
      }
    } catch (error) {
      setMessage(error instanceof ApiError && error.status === 400 ? "generateBadTopic" : "generateFailed");
    } finally {
      setWorking(false);
    }
  };
  const pill = (on: boolean) =>
    `rounded-full border px-3 py-1 text-xs ${on ? "border-white text-white" : "border-white/10 text-zinc-400"}`;
  return (
    <section className="rounded-2xl border border-white/10 bg-zinc-950 p-6">
      <h2 className="text-base text-white">{t("generateHeading")}</h2>
      <p className="mt-1 text-xs text-zinc-400">{t("generateHint")}</p>
      <label className="mt-4 block text-xs text-zinc-400">
        {t("generateTopicLabel")}
        <input
          value={topic}
          onChange={(e) => {
            setTopic(e.target.value);
            setMessage(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void generate();
          }}
          placeholder={t("generateTopicPlaceholder")}
          className="mt-1 w-full rounded-lg border border-white/10 bg-black px-3 py-2 text-sm text-white placeholder:text-zinc-500"
        />
      </label>
      <p className="mt-4 text-xs text-zinc-400">{t("generateCountLabel")}</p>
      <div className="mt-1 flex gap-2">
        {COUNTS.map((n) => (
          <button
            key={n}
            type="button"
            aria-pressed={count === n}
            onClick={() => setCount(n)}
            className={pill(count === n)}
          >
            {n}
          </button>
        ))}
      </div>
      <p className="mt-4 text-xs text-zinc-400">{t("generateLevelLabel")}</p>
      <div className="mt-1 flex flex-wrap gap-2">
        {LEVELS.map(([value, key]) => (
          <button
            key={value}
            type="button"
            aria-pressed={level === value}
            onClick={() => setLevel(value)}
            className={pill(level === value)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {message && (
        <p role="alert" className="mt-4 text-sm text-red-300">
          {t(message)}
        </p>
      )}
      <button
        type="button"
        onClick={() => void generate()}
        disabled={working || !topic.trim()}
        className="mt-5 rounded-full bg-white px-5 py-2 text-sm text-black disabled:opacity-50"
      >
        {working ? t("generating") : t("generateButton")}
      </button>
    </section>
  );
}
