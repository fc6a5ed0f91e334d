import { PlaceholderPage } from "../../lib/ui/placeholder-page.tsx";

// A path that no route matches, in a browser; part of the main script.
// Smallest working form until the real page lands.
export function NotFoundPage() {
  return <PlaceholderPage title="Page not found" />;
}
