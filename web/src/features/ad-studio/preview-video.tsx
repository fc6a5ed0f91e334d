// A variant's preview, made only once its card comes near the screen: fifty videos loading their
// metadata at once would hold up the first page of cards for a moment the user can see.
import { useEffect, useRef, useState } from "react";

const NEAR_SCREEN = "400px";

export function PreviewVideo({ src }: { src: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = box.current;
    if (near || !element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { rootMargin: NEAR_SCREEN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  if (!near) return <div ref={box} data-preview-pending className="h-[350px] w-full rounded-lg bg-black" />;
  return (
    <video
      src={`${src}#t=2`}
      controls
      loop
      preload="metadata"
      className="h-[350px] w-full rounded-lg bg-black object-contain"
    />
  );
}
