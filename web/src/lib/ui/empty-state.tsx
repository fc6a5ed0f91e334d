// The framed message shown where a page has nothing to list yet.
export interface EmptyStateAction {
  label: string;
  onClick: () => void;
}

export interface EmptyStateProps {
  title: string;
  description?: string;
  action?: EmptyStateAction;
}

export function EmptyState({ title, description, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center justify-center rounded-2xl border border-white/5 bg-zinc-950/40 px-8 py-20 text-center">
      <p className="text-sm font-medium text-zinc-400">{title}</p>
      {description && <p className="mt-2 max-w-xs text-xs text-zinc-500">{description}</p>}
      {action && (
        <button
          type="button"
          onClick={action.onClick}
          className="mt-8 rounded-full bg-white px-5 py-2 text-sm text-black"
        >
          {action.label}
        </button>
      )}
    </div>
  );
}

export default EmptyState;
