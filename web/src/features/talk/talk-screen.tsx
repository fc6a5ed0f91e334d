// The Talk screen's module: the root layout mounts it once for the page's life.
// Smallest working form until the real screen lands: it draws nothing while
// hidden and keeps no loop of its own yet.
export interface TalkScreenProps {
  isVisible: boolean;
  onboardingActive: boolean;
}

export function TalkScreen({ isVisible }: TalkScreenProps) {
  if (!isVisible) return null;
  return <main data-screen="talk" className="h-screen bg-black" />;
}

export default TalkScreen;
