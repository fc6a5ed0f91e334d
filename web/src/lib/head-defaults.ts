// The head tags of /index.html are the site's defaults, for crawlers that run no script and
// for pages that set none of their own. A page's own tag of the same kind replaces its default
// while the page shows it, so the head never holds two titles or two descriptions.

/** What makes two head elements the same tag: one title, one meta per name or property, one canonical. */
export function headKey(element: Element): string | null {
  switch (element.tagName) {
    case "TITLE":
      return "title";
    case "META": {
      const name = element.getAttribute("name") ?? element.getAttribute("property");
      return name ? `meta:${name}` : null;
    }
    case "LINK":
      return element.getAttribute("rel") === "canonical" ? "canonical" : null;
    default:
      return null;
  }
}

/** Takes the head's current tags as the defaults and keeps each out while a page has its own. */
export function keepDefaultsReplaceable(head: HTMLHeadElement = document.head): () => void {
  const defaults = new Map<Element, { key: string; stand: Comment }>();
  for (const element of Array.from(head.children)) {
    const key = headKey(element);
    if (key) defaults.set(element, { key, stand: document.createComment(key) });
  }

  const reconcile = () => {
    const own = new Set<string>();
    for (const element of Array.from(head.children)) {
      const key = defaults.has(element) ? null : headKey(element);
      if (key) own.add(key);
    }
    for (const [element, { key, stand }] of defaults) {
      if (own.has(key) && element.isConnected) element.replaceWith(stand);
      else if (!own.has(key) && stand.isConnected) stand.replaceWith(element);
    }
  };

  const observer = new MutationObserver(reconcile);
  // Attribute changes too: a page tag that changes its name or property changes what it replaces.
  observer.observe(head, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["name", "property", "rel"],
  });
  reconcile();
  return () => observer.disconnect();
}
