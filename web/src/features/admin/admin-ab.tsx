// A/B experiments: each variant's click-through, the leader marked.
import { abExperiments, type AbVariantStat } from "./admin-format.ts";
import { EmptyMessage, LoadingRows, PageTitle, useGrouped } from "./admin-shared.tsx";
import { useAdminGet } from "./use-admin-get.ts";

const pct = (value: number) => value.toFixed(1);

export default function AdminAB() {
  const read = useAdminGet<AbVariantStat[]>("/admin/ab");
  const grouped = useGrouped();
  // A failed read or an answer that is not a list shows as no data.
  const rows = read.status === "ready" && Array.isArray(read.data) ? read.data : [];
  const experiments = abExperiments(rows);
  return (
    <div aria-busy={read.status === "loading"}>
      <PageTitle title="A/B Tests" count={read.status === "loading" ? undefined : experiments.length} />
      {read.status === "loading" ? (
        <LoadingRows />
      ) : experiments.length === 0 ? (
        <EmptyMessage message="No A/B data yet. Impressions are tracked when visitors land on the page." />
      ) : (
        experiments.map((experiment) => (
          <section key={experiment.name} className="mb-8">
            <h2 className="mb-3 font-mono text-sm text-zinc-200">{experiment.name}</h2>
            <ul className="space-y-2">
              {experiment.variants.map((v) => (
                <li
                  key={v.variant}
                  data-leading={v.leading || undefined}
                  className={`rounded-xl border p-4 ${
                    v.leading
                      ? "border-white/10 border-l-2 border-l-emerald-400 bg-emerald-500/10"
                      : "border-white/10 bg-zinc-950"
                  }`}
                >
                  <div className="flex flex-wrap items-baseline gap-x-6 gap-y-1 text-sm">
                    <span className="font-medium text-white">
                      Variant {v.variant}
                      {v.leading && (
                        <span className="ms-2 rounded-full bg-emerald-500/20 px-2 py-0.5 text-xs text-emerald-300">
                          leading
                        </span>
                      )}
                    </span>
                    <span className="text-zinc-400">
                      Impressions <span className="tabular-nums text-zinc-200">{grouped(v.impressions)}</span>
                    </span>
                    <span className="text-zinc-400">
                      Clicks <span className="tabular-nums text-zinc-200">{grouped(v.clicks)}</span>
                    </span>
                    <span className="text-zinc-400">
                      CTR{" "}
                      <span className={`tabular-nums ${v.leading ? "text-emerald-400" : "text-zinc-200"}`}>
                        {pct(v.ctr)}%
                      </span>
                      {v.leading && experiment.margin > 0 && (
                        <span className="ms-1 text-xs text-emerald-400">+{pct(experiment.margin)}pp</span>
                      )}
                    </span>
                  </div>
                  <div className="mt-3 h-1.5 overflow-hidden rounded-full bg-white/5">
                    <div
                      className={`h-full rounded-full ${v.leading ? "bg-emerald-400" : "bg-zinc-600"}`}
                      style={{ width: `${Math.min(Math.max(v.ctr, 0), 100)}%` }}
                    />
                  </div>
                </li>
              ))}
            </ul>
          </section>
        ))
      )}
      <p className="text-xs text-zinc-400">
        Winner is promoted by updating the default variant in <code className="font-mono text-zinc-300">lib/ab</code>.
      </p>
    </div>
  );
}
