import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

export interface MarkdownContentProps {
  content: string;
  className?: string;
}

const SAFE_SCHEME = /^(https?|mailto)$/i;

/** Keeps a relative address or one of the web and mail schemes; anything else becomes empty. */
export function safeUrl(value: string): string {
  const colon = value.indexOf(":");
  if (colon === -1) return value;
  // A colon after the first "/", "?" or "#" is part of a path, not a scheme.
  for (const mark of ["/", "?", "#"]) {
    const at = value.indexOf(mark);
    if (at !== -1 && colon > at) return value;
  }
  return SAFE_SCHEME.test(value.slice(0, colon)) ? value : "";
}

// Dark theme: light grey body text on black. List items draw no marker of their own.
export const markdownElementStyles: Components = {
  h1: ({ node: _node, ...props }) => (
    <h1 className="mt-5 mb-2 text-base font-semibold text-white first:mt-0" {...props} />
  ),
  h2: ({ node: _node, ...props }) => (
    <h2 className="mt-5 mb-2 text-[10px] font-medium tracking-[0.14em] text-zinc-500 uppercase" {...props} />
  ),
  h3: ({ node: _node, ...props }) => <h3 className="mt-4 mb-1.5 text-sm font-medium text-zinc-300" {...props} />,
  p: ({ node: _node, ...props }) => <p className="mb-3 text-sm leading-relaxed text-zinc-300 last:mb-0" {...props} />,
  ul: ({ node: _node, ...props }) => <ul className="mb-3 flex flex-col gap-1.5" {...props} />,
  ol: ({ node: _node, ...props }) => <ol className="mb-3 flex list-inside list-decimal flex-col gap-1.5" {...props} />,
  li: ({ node: _node, children }) => <li className="flex items-start gap-2 text-sm text-zinc-300">{children}</li>,
  input: ({ node: _node, checked, type }) =>
    type === "checkbox" ? (
      <input
        type="checkbox"
        checked={checked === true}
        readOnly
        disabled
        className="mt-1 cursor-default accent-emerald-500"
      />
    ) : null,
  // An emptied address is left out: an empty source would fetch the page itself again.
  img: ({ node: _node, src, ...props }) => <img {...props} src={src || undefined} />,
  strong: ({ node: _node, ...props }) => <strong className="font-medium text-zinc-100" {...props} />,
  em: ({ node: _node, ...props }) => <em className="text-zinc-400 italic" {...props} />,
  hr: () => <hr className="my-5 border-white/10" />,
  blockquote: ({ node: _node, ...props }) => (
    <blockquote className="mb-3 border-l-2 border-white/15 pl-3 text-zinc-500 italic" {...props} />
  ),
  code: ({ node: _node, ...props }) => (
    <code className="rounded bg-white/5 px-1 py-0.5 font-mono text-xs text-zinc-200" {...props} />
  ),
  pre: ({ node: _node, ...props }) => (
    <pre className="mb-3 overflow-x-auto rounded-lg bg-white/5 p-4 font-mono text-xs" {...props} />
  ),
};

/** The page's one Markdown renderer: GitHub-flavoured, raw HTML shown as text. */
export function MarkdownContent({ content, className }: MarkdownContentProps) {
  return (
    <div className={className}>
      <Markdown remarkPlugins={[remarkGfm]} components={markdownElementStyles} urlTransform={safeUrl}>
        {content}
      </Markdown>
    </div>
  );
}

export default MarkdownContent;
