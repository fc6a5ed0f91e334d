// Stand-in until this page lands: its title in an empty-state frame.
import { PlaceholderPage } from "../../lib/ui/placeholder-page.tsx";

export default function Referral() {
  return <PlaceholderPage title="Referral" />;
}
