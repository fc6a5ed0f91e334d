// The list pieces every studio list page shares: paging by 50, the pager, filter drop-downs and
// compact figures. Pager texts are the same in every language.
import { useState, type ReactNode } from "react";

export const PAGE_SIZE = 50;

export function usePagination<T>(items: readonly T[], resetKey: string) {
  const [page, setPage] = useState(0);
  const [seenKey, setSeenKey] = useState(resetKey);
  if (seenKey !== resetKey) {
    setSeenKey(resetKey);
    setPage(0);
  }
  const total = items.length;
  const pageCount = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const shown = Math.min(page, pageCount - 1);
  const pageItems = items.slice(shown * PAGE_SIZE, shown * PAGE_SIZE + PAGE_SIZE);
  return { page: shown, setPage, pageCount, total, pageItems };
}

export interface PagerProps {
  page: number;
  pageCount: number;
  total: number;
  onPage: (page: number) => void;
  unit?: string;
}

const PAGER_BUTTON =
  "rounded-md border border-white/15 px-3 py-1 text-xs text-zinc-200 hover:bg-white/10 disabled:opacity-40";

export function Pager({ page, pageCount, total, onPage, unit = "items" }: PagerProps) {
  if (pageCount <= 1) return null;
  const first = page * PAGE_SIZE + 1;
  const last = Math.min(total, (page + 1) * PAGE_SIZE);
  return (
    <nav aria-label="Pages" className="mt-6 flex flex-wrap items-center justify-between gap-3 text-xs text-zinc-400">
      <span>
        {first}–{last} of {total} {unit}
      </span>
      <span className="flex items-center gap-3">
        <button type="button" className={PAGER_BUTTON} disabled={page === 0} onClick={() => onPage(page - 1)}>
          Prev
        </button>
        <span>
          {page + 1} / {pageCount}
        </span>
        <button
          type="button"
          className={PAGER_BUTTON}
          disabled={page >= pageCount - 1}
          onClick={() => onPage(page + 1)}
        >
          Next
        </button>
      </span>
    </nav>
  );
}

export interface FilterOption {
  value: string;
  label: string;
}

export interface FilterSelectProps {
  value: string;
  onChange: (value: string) => void;
  allLabel: string;
  options: FilterOption[];
}

export function FilterSelect({ value, onChange, allLabel, options }: FilterSelectProps) {
  return (
    <select
      aria-label={allLabel}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className="rounded-md border border-white/15 bg-zinc-900 py-1 ps-2 pe-8 text-xs text-zinc-200"
    >
      <option value="">{allLabel}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function distinctValues<T>(items: readonly T[], field: keyof T): string[] {
  const seen = new Set<string>();
  for (const item of items) {
    const value = item[field];
    if (typeof value === "string" && value !== "") seen.add(value);
  }
  return [...seen].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export const asOptions = (values: string[]): FilterOption[] => values.map((v) => ({ value: v, label: v }));

function scaled(n: number, unit: number, suffix: string): string {
  return `${(n / unit).toFixed(1).replace(/\.0$/, "")}${suffix}`;
}

export function formatCompact(n: number): string {
  if (n >= 1_000_000) return scaled(n, 1_000_000, "M");
  if (n >= 1_000) return scaled(n, 1_000, "k");
  return String(Math.round(n));
}

/** The filter values of a list page by name, empty meaning all; `resetKey` changes with any of them. */
export function useFilters<K extends string>(names: readonly K[]) {
  const [values, setValues] = useState(() => Object.fromEntries(names.map((n) => [n, ""])) as Record<K, string>);
  const set = (name: K) => (value: string) => setValues((v) => ({ ...v, [name]: value }));
  const clear = () => setValues(Object.fromEntries(names.map((n) => [n, ""])) as Record<K, string>);
  const active = names.some((n) => values[n] !== "");
  return { values, set, clear, active, resetKey: names.map((n) => values[n]).join("|") };
}

export interface FilterBarProps {
  label?: string;
  active: boolean;
  onClear: () => void;
  clearLabel: string;
  matchText: string;
  children: ReactNode;
}

/** The row above a list: its drop-downs, a clear button while one is set, and the match count. */
export function FilterBar({ label, active, onClear, clearLabel, matchText, children }: FilterBarProps) {
  return (
    <div className="mt-4 flex flex-wrap items-center gap-2 text-xs">
      {label && <span className="text-zinc-400">{label}</span>}
      {children}
      {active && (
        <button type="button" onClick={onClear} className={PAGER_BUTTON}>
          {clearLabel}
        </button>
      )}
      <span role="status" className="ms-auto text-zinc-400">
        {matchText}
      </span>
    </div>
  );
}
