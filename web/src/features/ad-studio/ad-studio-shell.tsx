// Stand-in until this page lands: its title in an empty-state frame.
import { Outlet } from "react-router";
import { PlaceholderPage } from "../../lib/ui/placeholder-page.tsx";

export default function AdStudio() {
  return (
    <PlaceholderPage title="Ad studio">
      <Outlet />
    </PlaceholderPage>
  );
}
