import type { ReactNode } from "react";
import { Link } from "react-router";

/** The column shared by the support, privacy and terms pages. */
export function LegalLayout({
  back,
  title,
  subtitle,
  children,
}: {
  back: string;
  title: string;
  subtitle?: string;
  children: ReactNode;
}) {
  return (
    <main className="min-h-screen bg-black px-6 py-24 text-white">
      <div className="mx-auto max-w-[42rem]">
        <Link to="/" className="text-xs uppercase tracking-widest text-zinc-500 hover:text-zinc-300">
          {back}
        </Link>
        <h1 className="mt-8 text-4xl font-light tracking-tight">{title}</h1>
        {subtitle && <p className="mt-3 text-sm text-zinc-500">{subtitle}</p>}
        {children}
      </div>
    </main>
  );
}

export function LegalSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mt-12 space-y-4 leading-relaxed text-zinc-400">
      <h2 className="text-xl font-medium text-white">{title}</h2>
      {children}
    </section>
  );
}

export function Bullets({ items }: { items: ReactNode[] }) {
  if (items.length === 0) return null;
  return (
    <ul className="list-disc space-y-2 pl-5 marker:text-zinc-600">
      {items.map((item, i) => (
        <li key={i}>{item}</li>
      ))}
    </ul>
  );
}

/** A list from the message table; anything but a list reads as empty. */
export function listOf<T>(value: unknown, isItem: (item: unknown) => item is T): T[] {
  return Array.isArray(value) ? value.filter(isItem) : [];
}

export const isText = (item: unknown): item is string => typeof item === "string";

/** Renderers of the rich texts' tags; a mail link always goes to `address`, whatever the text says. */
export function richTags(address: string) {
  return {
    email: (text: ReactNode) => (
      <a href={`mailto:${address}`} className="text-zinc-200 underline underline-offset-4 hover:text-white">
        {text}
      </a>
    ),
    account: (text: ReactNode) => (
      <Link to="/account" className="text-zinc-200 underline underline-offset-4 hover:text-white">
        {text}
      </Link>
    ),
    term: (text: ReactNode) => <span className="text-zinc-200">{text}</span>,
  };
}
