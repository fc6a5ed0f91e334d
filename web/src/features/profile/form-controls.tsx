// The small pieces every profile dialog is made of.
import { useId, type ReactNode, type RefObject } from "react";
import { Dialog } from "../../lib/ui/dialog.tsx";

export const FIELD_CLASS =
  "mt-1 w-full rounded-lg border border-white/15 bg-white/5 px-3 py-2 text-sm text-white placeholder:text-zinc-400 focus:border-white/40 focus:ring-0";
export const PRIMARY_BUTTON =
  "rounded-lg bg-white px-4 py-2 text-sm font-medium text-black hover:bg-zinc-200 disabled:opacity-40";
export const QUIET_BUTTON = "rounded text-sm text-zinc-300 hover:text-white";

export function TextField({
  label,
  value,
  onChange,
  placeholder,
  multiline,
  inputRef,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  multiline?: boolean;
  inputRef?: RefObject<HTMLInputElement | null>;
}) {
  const id = useId();
  return (
    <div className="min-w-0 flex-1">
      <label htmlFor={id} className="block text-xs text-zinc-300">
        {label}
      </label>
      {multiline ? (
        <textarea
          id={id}
          rows={2}
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
          className={FIELD_CLASS}
        />
      ) : (
        <input
          id={id}
          ref={inputRef}
          value={value}
          placeholder={placeholder}
          onChange={(e) => onChange(e.target.value)}
          className={FIELD_CLASS}
        />
      )}
    </div>
  );
}

export function SelectField({
  label,
  value,
  onChange,
  children,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <div className="min-w-0 flex-1">
      <label htmlFor={id} className="block text-xs text-zinc-300">
        {label}
      </label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)} className={FIELD_CLASS}>
        {children}
      </select>
    </div>
  );
}

/** A centred panel over a blurred backdrop, with its title and a close button. */
export function FormDialog({
  title,
  closeLabel,
  onClose,
  initialFocus,
  children,
}: {
  title: string;
  closeLabel: string;
  onClose: () => void;
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
}) {
  return (
    <Dialog
      label={title}
      onDismiss={onClose}
      initialFocus={initialFocus}
      className="flex items-center justify-center p-4"
      backdropClassName="backdrop:bg-black/60 backdrop:backdrop-blur-sm"
    >
      <div className="max-h-full w-full max-w-md overflow-y-auto rounded-2xl border border-white/10 bg-zinc-950 p-5">
        <div className="mb-4 flex items-center justify-between gap-4">
          <h2 className="text-base font-medium text-white">{title}</h2>
          <button
            type="button"
            aria-label={closeLabel}
            onClick={onClose}
            className="rounded px-1 text-zinc-300 hover:text-white"
          >
            ✕
          </button>
        </div>
        <div className="space-y-3">{children}</div>
      </div>
    </Dialog>
  );
}
