import { useEffect, useId, useState, type ReactNode } from "react";
import { ToggleSwitch } from "../../lib/ui/toggle-switch.tsx";

/** One section of the page: a heading, set off from the one before by a rule. */
export function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="border-t border-white/10 pt-8 first:border-t-0 first:pt-0">
      <div className="mb-4 flex items-baseline justify-between gap-4">
        <h2 id={id} className="text-lg font-medium text-white">
          {title}
        </h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

/** A titled, described on/off row. */
export function SwitchRow({
  title,
  description,
  checked,
  onChange,
  disabled,
  children,
}: {
  title: string;
  description: string;
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <div className="py-3">
      <div className="flex items-center justify-between gap-4">
        <div className="min-w-0">
          <p id={`${id}-title`} className="text-sm text-white">
            {title}
          </p>
          <p id={`${id}-description`} className="mt-0.5 text-xs text-zinc-400">
            {description}
          </p>
        </div>
        <ToggleSwitch
          checked={checked}
          onChange={onChange}
          disabled={disabled}
          labelledBy={`${id}-title`}
          describedBy={`${id}-description`}
        />
      </div>
      {children}
    </div>
  );
}

/** A notice that shows from `shownAt` (a change counter) for `ms`, whatever else changes meanwhile. */
export function useTimedNotice(ms: number): [boolean, () => void, () => void] {
  const [shownAt, setShownAt] = useState(0);
  useEffect(() => {
    if (shownAt === 0) return;
    const timer = setTimeout(() => setShownAt(0), ms);
    return () => clearTimeout(timer);
  }, [shownAt, ms]);
  return [shownAt !== 0, () => setShownAt((n) => n + 1), () => setShownAt(0)];
}

export const buttonLook =
  "rounded-full border border-white/20 px-4 py-1.5 text-sm text-white hover:border-white/50 disabled:opacity-40";
export const primaryButtonLook =
  "rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black hover:bg-zinc-200 disabled:opacity-40";
export const fieldLook =
  "w-full rounded-lg border border-white/15 bg-zinc-900 px-3 py-2 text-sm text-white placeholder:text-zinc-500 focus:border-white/50 focus:ring-0";
export const errorLook = "mt-2 text-sm text-red-400";
export const noticeLook = "mt-2 text-sm text-emerald-400";

/** A date of the service in the page language: short month, numeric day and year. */
export function shortDate(value: string, locale: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", year: "numeric" }).format(date);
}
