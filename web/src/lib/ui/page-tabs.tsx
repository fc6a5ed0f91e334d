export interface Tab {
  id: string;
  label: string;
}

export interface PageTabsProps {
  tabs: readonly Tab[];
  active: string;
  onChange: (id: string) => void;
  className?: string;
}

/** The underlined tab bar; the caller holds the selection. */
export function PageTabs({ tabs, active, onChange, className = "" }: PageTabsProps) {
  return (
    <div className={`mb-8 ${className}`}>
      <div
        role="tablist"
        className="flex gap-6 overflow-x-auto border-b border-white/[0.06] [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        {tabs.map((tab) => {
          const selected = tab.id === active;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={selected}
              onClick={() => onChange(tab.id)}
              className={`relative shrink-0 pb-3 text-xs tracking-widest whitespace-nowrap uppercase ${
                selected ? "text-white" : "text-zinc-500 hover:text-zinc-400"
              }`}
            >
              {tab.label}
              {selected && <span className="absolute inset-x-0 bottom-0 h-px bg-white" />}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export default PageTabs;
