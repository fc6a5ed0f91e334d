// The render-progress strip above the tabs: polls the generation jobs and, while a batch renders,
// revalidates the store every second poll so new variants reach Review as they finish, and once
// more when a render it saw running is done.
import { useEffect, useState } from "react";
import { useTranslations } from "../../lib/i18n.tsx";
import { listJobs, type GenerationJob } from "./studio-api.ts";
import { useAdStudioRoot } from "./studio-store.tsx";

export const JOBS_POLL_MS = 3000;

export function jobProgress(job: GenerationJob): number {
  if (job.status === "done") return 100;
  const total = Math.max(job.total || 0, job.completed || 0, 1);
  return Math.min(100, Math.round(((job.completed || 0) / total) * 100));
}

export function JobsBanner() {
  const t = useTranslations("admin");
  const { revalidate } = useAdStudioRoot();
  const [jobs, setJobs] = useState<GenerationJob[]>([]);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let alive = true;
    let runningPolls = 0;
    let running = new Set<string>();
    const poll = async () => {
      const next = await listJobs();
      if (!alive || next === null) return;
      setJobs(next);
      // A render that finished since the last poll brings its last variants into Review.
      const finished = next.some((j) => j.status === "done" && running.has(j.id));
      running = new Set(next.filter((j) => j.status === "running").map((j) => j.id));
      if (running.size > 0) runningPolls += 1;
      if (finished || (running.size > 0 && runningPolls % 2 === 0)) void revalidate();
    };
    void poll();
    const timer = setInterval(() => void poll(), JOBS_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [revalidate]);

  const shown = jobs.filter((j) => !hidden.has(j.id));
  if (shown.length === 0) return null;
  return (
    <div className="mb-4 flex flex-col gap-2">
      {shown.map((job) => {
        const failed = job.status === "error";
        const done = job.status === "done";
        const progress = jobProgress(job);
        const title = failed
          ? t("ads.genFailed")
          : done
            ? `${t("ads.genDone", { count: job.completed })} ✓`
            : t("ads.genRunning", { count: job.total > 0 ? job.total : "…" });
        const subtitle = failed
          ? job.error || t("ads.genErrorFallback")
          : done
            ? t("ads.genDoneSub")
            : t("ads.genProgress", {
                completed: job.completed,
                total: job.total > 0 ? job.total : "?",
                message: (job.message || t("ads.starting")).trim(),
              });
        return (
          <div
            key={job.id}
            data-job={job.id}
            className={`rounded-lg border px-4 py-3 ${failed ? "border-red-500/60" : "border-white/10"} bg-zinc-950/60`}
          >
            <div className="flex items-start gap-3">
              {!done && !failed && (
                <span
                  aria-hidden="true"
                  className="mt-1 h-3 w-3 shrink-0 animate-spin rounded-full border-2 border-white/20 border-t-white/70"
                />
              )}
              <div className="min-w-0 flex-1">
                <p className={`text-sm font-medium ${failed ? "text-red-400" : "text-zinc-100"}`}>{title}</p>
                <p className="text-xs text-zinc-400">{subtitle}</p>
              </div>
              <button
                type="button"
                title={t("ads.hide")}
                aria-label={t("ads.hide")}
                onClick={() => setHidden((h) => new Set(h).add(job.id))}
                className="rounded px-2 text-zinc-400 hover:text-white"
              >
                ×
              </button>
            </div>
            {!failed && (
              <div className="mt-2 h-1 overflow-hidden rounded bg-white/10">
                <div
                  data-progress={progress}
                  className="h-full bg-white/70"
                  style={{ width: `${Math.max(6, progress)}%` }}
                />
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
