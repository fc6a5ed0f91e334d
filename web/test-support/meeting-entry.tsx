// The talk screen's meeting bar on its own, for the program's end-to-end
// check: the button, the chip and the document titles they feed.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { MeetingButton, MeetingStatusChip } from "../src/features/talk/meeting/meeting-controls.tsx";
import { useMeeting } from "../src/features/talk/meeting/use-meeting.ts";
import type { DocumentTitle } from "../src/lib/storage/records.ts";

export { storeTokens } from "../src/lib/token-store.ts";

declare global {
  interface Window {
    __meetingTitles?: DocumentTitle[];
  }
}

function MeetingBar() {
  const [titles, setTitles] = useState<DocumentTitle[]>([]);
  const meeting = useMeeting(setTitles);
  useEffect(() => {
    window.__meetingTitles = titles;
  }, [titles]);
  return (
    <div style={{ position: "fixed", bottom: 0, left: 0, zIndex: 99999, background: "black" }}>
      <MeetingButton meeting={meeting} />
      <MeetingStatusChip meeting={meeting} />
    </div>
  );
}

export function mount(): void {
  const root = document.createElement("div");
  root.id = "meeting-bar";
  document.body.append(root);
  createRoot(root).render(<MeetingBar />);
}
