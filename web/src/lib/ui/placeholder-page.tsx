import type { ReactNode } from "react";
import { EmptyState } from "./empty-state.tsx";

// The stand-in body of a page whose real content has not landed yet: its
// title in an empty-state frame (and its child routes, for layouts).
export function PlaceholderPage({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="min-h-screen bg-black px-6 pt-24 pb-12">
      <div className="mx-auto max-w-3xl">
        <EmptyState title={title} />
        {children}
      </div>
    </section>
  );
}
