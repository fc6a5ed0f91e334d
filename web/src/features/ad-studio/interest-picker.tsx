// Meta targeting interests: a search that waits for the typing to pause and ignores answers to
// queries the user has since changed.
import { useEffect, useId, useRef, useState } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { formatAudience } from "./boost.ts";
import { searchInterests, type AdInterest } from "./studio-api.ts";

export const INTEREST_SEARCH_DELAY_MS = 300;

export function InterestPicker(props: { chosen: AdInterest[]; onChange: (next: AdInterest[]) => void }) {
  const { chosen, onChange } = props;
  const t = useTranslations("adsPanel");
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<AdInterest[]>([]);
  const [pending, setPending] = useState(false);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const listId = useId();

  useEffect(() => () => clearTimeout(timer.current), []);

  // Each change drops the search still waiting and makes an answer to an older query be ignored.
  const change = (next: string) => {
    setQuery(next);
    clearTimeout(timer.current);
    const mine = ++generation.current;
    const text = next.trim();
    if (text.length < 2) {
      setResults([]);
      setPending(false);
      return;
    }
    setPending(true);
    timer.current = setTimeout(() => {
      void searchInterests(text).then((found) => {
        if (generation.current !== mine) return;
        setResults(found);
        setPending(false);
      });
    }, INTEREST_SEARCH_DELAY_MS);
  };

  const pick = (interest: AdInterest) => {
    if (!chosen.some((c) => c.id === interest.id)) onChange([...chosen, interest]);
    clearTimeout(timer.current);
    generation.current++;
    setQuery("");
    setResults([]);
    setPending(false);
  };

  const describe = (i: AdInterest) => {
    let text = i.name;
    if (i.topic) text += ` · ${i.topic}`;
    if (i.audienceSizeLowerBound && i.audienceSizeUpperBound) {
      text += ` · ${formatAudience(i.audienceSizeLowerBound)}–${formatAudience(i.audienceSizeUpperBound)}`;
    }
    return text;
  };

  return (
    <div>
      {chosen.length > 0 && (
        <ul className="mb-2 flex flex-wrap gap-2">
          {chosen.map((i) => (
            <li key={i.id} className="flex items-center gap-1 rounded-full bg-white/10 ps-3 pe-1 py-0.5 text-xs">
              {i.name}
              <button
                type="button"
                aria-label={`× ${i.name}`}
                onClick={() => onChange(chosen.filter((c) => c.id !== i.id))}
                className="rounded-full px-1.5 text-zinc-300 hover:text-white"
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <input
        type="search"
        value={query}
        aria-label={t("searchInterests")}
        aria-controls={listId}
        placeholder={t("searchInterests")}
        onChange={(e) => change(e.target.value)}
        className="w-full rounded-md border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white placeholder:text-zinc-500"
      />
      <div id={listId} aria-live="polite">
        {pending ? (
          <p className="mt-1 text-xs text-zinc-400">{t("searching")}</p>
        ) : (
          results.length > 0 && (
            <ul className="mt-1 rounded-md border border-white/15 bg-zinc-900">
              {results.map((i) => (
                <li key={i.id}>
                  <button
                    type="button"
                    onClick={() => pick(i)}
                    className="block w-full px-3 py-1.5 text-start text-xs text-zinc-200 hover:bg-white/10"
                  >
                    {describe(i)}
                  </button>
                </li>
              ))}
            </ul>
          )
        )}
      </div>
    </div>
  );
}
