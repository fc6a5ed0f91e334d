// Shows the companion what the camera sees or what is on the screen: a live preview, one still
// frame on request, sent with a question to the vision service, and its answer.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { apiPost } from "../../lib/api-client.ts";
import { isDesktopShell } from "../../lib/bridge.ts";
import { useHasAuthToken } from "../../lib/token-store.ts";
import { captureFrame, requestErrorKey, startErrorKey, visionPrompt, type Source } from "./capture.ts";
import { useSeeText, type SeeTextKey } from "./texts.ts";

type Facing = "environment" | "user";

const PILL = "rounded-full px-4 py-1.5 text-sm disabled:opacity-40";

function cameraAvailable(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getUserMedia === "function";
}

function screenAvailable(): boolean {
  return (
    typeof navigator !== "undefined" &&
    typeof navigator.mediaDevices?.getDisplayMedia === "function" &&
    !isDesktopShell()
  );
}

export default function SeePage() {
  const text = useSeeText();
  const signedIn = useHasAuthToken();
  const [source, setSource] = useState<Source>("camera");
  const [facing, setFacing] = useState<Facing>("environment");
  const [live, setLive] = useState(false);
  const [starting, setStarting] = useState(false);
  const [question, setQuestion] = useState("");
  const [analyzing, setAnalyzing] = useState(false);
  const [answer, setAnswer] = useState<string | null>(null);
  const [captured, setCaptured] = useState<string | null>(null);
  const [error, setError] = useState<SeeTextKey | null>(null);
  const stream = useRef<MediaStream | null>(null);
  const video = useRef<HTMLVideoElement>(null);

  const camera = cameraAvailable();
  const screen = screenAvailable();
  const available = source === "camera" ? camera : screen;

  const stopStream = useCallback(() => {
    stream.current?.getTracks().forEach((track) => track.stop());
    stream.current = null;
    if (video.current) video.current.srcObject = null;
    setLive(false);
  }, []);

  // The preview ends when the page is left.
  useEffect(() => stopStream, [stopStream]);

  const startPreview = async (from: Source, facingMode: Facing) => {
    setError(null);
    stopStream();
    setStarting(true);
    try {
      const opened =
        from === "screen"
          ? await navigator.mediaDevices.getDisplayMedia({ video: true })
          : await navigator.mediaDevices.getUserMedia({ video: { facingMode }, audio: false });
      stream.current = opened;
      for (const track of opened.getVideoTracks()) {
        track.addEventListener("ended", () => {
          if (stream.current === opened) stopStream();
        });
      }
      if (video.current) {
        video.current.srcObject = opened;
        video.current.play().catch(() => {});
      }
      setLive(true);
    } catch (failure) {
      setError(startErrorKey(failure, from));
      stopStream();
    } finally {
      setStarting(false);
    }
  };

  const choose = (next: Source) => {
    if (next === source) return;
    stopStream();
    setError(null);
    setSource(next);
  };

  const flip = () => {
    const next: Facing = facing === "environment" ? "user" : "environment";
    setFacing(next);
    if (live && source === "camera") void startPreview("camera", next);
  };

  const captureAndAsk = async () => {
    if (!stream.current || !video.current) {
      setError("errNoStream");
      return;
    }
    let frame;
    try {
      frame = captureFrame(video.current);
    } catch {
      setError("errCaptureFailed");
      return;
    }
    setError(null);
    setAnalyzing(true);
    setAnswer(null);
    setCaptured(frame.dataUrl);
    try {
      const reply = await apiPost<{ text: string }>("/vision/analyze", {
        image: frame.base64,
        media_type: frame.mediaType,
        prompt: visionPrompt(question, source),
      });
      setAnswer(reply.text);
    } catch (failure) {
      setError(requestErrorKey(failure));
    } finally {
      setAnalyzing(false);
    }
  };

  const heading = (
    <header>
      <h1 className="text-2xl font-semibold">{text("title")}</h1>
      <p className="mt-2 text-sm text-zinc-400">{text("subtitle")}</p>
    </header>
  );

  if (!signedIn) {
    return (
      <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
        <div className="mx-auto max-w-2xl space-y-6">
          {heading}
          <section className="rounded-2xl border border-white/10 bg-zinc-950/60 p-5">
            <h2 className="text-base font-medium">{text("signedOutTitle")}</h2>
            <p className="mt-2 text-sm text-zinc-400">{text("signedOutBody")}</p>
            <Link
              to="/signin?redirect=/see"
              className="mt-4 inline-block rounded-lg bg-white px-4 py-2 text-sm font-medium text-black"
            >
              {text("signInCta")}
            </Link>
          </section>
        </div>
      </main>
    );
  }

  const placeholder = source === "camera" ? text("questionPlaceholderCamera") : text("questionPlaceholderScreen");
  return (
    <main className="min-h-screen bg-black px-4 pt-24 pb-16 text-white">
      <div className="mx-auto max-w-2xl space-y-6">
        {heading}
        {screen && (
          <div className="flex gap-2" role="group" aria-label={text("title")}>
            {(["camera", "screen"] as const).map((option) => (
              <button
                key={option}
                type="button"
                aria-pressed={source === option}
                disabled={option === "camera" ? !camera : !screen}
                onClick={() => choose(option)}
                className={`${PILL} ${source === option ? "bg-white text-black" : "border border-white/15 text-zinc-300"}`}
              >
                {option === "camera" ? text("sourceCamera") : text("sourceScreen")}
              </button>
            ))}
          </div>
        )}

        <div className="relative aspect-video overflow-hidden rounded-2xl bg-zinc-950 ring-1 ring-white/10">
          <video
            ref={video}
            muted
            playsInline
            data-preview
            className={`h-full w-full object-contain ${live ? "" : "hidden"}`}
          />
          {!live && (
            <p className="absolute inset-0 flex items-center justify-center px-6 text-center text-sm text-zinc-400">
              {starting
                ? text("starting")
                : source === "camera"
                  ? text("previewIdleCamera")
                  : text("previewIdleScreen")}
            </p>
          )}
          {live && source === "camera" && camera && (
            <button
              type="button"
              onClick={flip}
              className="absolute end-3 top-3 rounded-full bg-black/60 px-3 py-1 text-xs text-white"
            >
              {text("switchCamera")}
            </button>
          )}
        </div>

        <div className="flex items-center gap-3">
          {live ? (
            <>
              <button type="button" onClick={stopStream} className={`${PILL} border border-white/15 text-white`}>
                {text("stop")}
              </button>
              <span className="text-sm text-zinc-400">
                {source === "camera" ? text("sourceCamera") : text("sourceScreen")}
              </span>
            </>
          ) : (
            <button
              type="button"
              disabled={starting || !available}
              onClick={() => void startPreview(source, facing)}
              className={`${PILL} bg-white text-black`}
            >
              {starting ? text("starting") : source === "camera" ? text("startCamera") : text("startScreen")}
            </button>
          )}
        </div>

        <section className="rounded-2xl border border-white/10 bg-zinc-950/60 p-5">
          <label className="block text-xs text-zinc-300">
            {text("questionLabel")}
            <input
              value={question}
              placeholder={placeholder}
              disabled={analyzing}
              onChange={(e) => setQuestion(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && live && !analyzing) void captureAndAsk();
              }}
              className="mt-1 w-full rounded-lg border border-white/15 bg-white/5 px-3 py-2 text-sm text-white placeholder:text-zinc-400 focus:border-white/40 focus:ring-0"
            />
          </label>
          <button
            type="button"
            disabled={!live || analyzing}
            onClick={() => void captureAndAsk()}
            className="mt-3 rounded-lg bg-white px-4 py-2 text-sm font-medium text-black disabled:opacity-40"
          >
            {analyzing ? text("analyzing") : answer !== null ? text("askAgain") : text("capture")}
          </button>
        </section>

        <p role="alert" className="text-sm text-red-400">
          {error ? text(error) : ""}
        </p>

        <section aria-labelledby="see-answer">
          <h2 id="see-answer" className="text-xs tracking-widest text-zinc-400 uppercase">
            {text("answerLabel")}
          </h2>
          {analyzing ? (
            <div className="mt-3 space-y-2" aria-hidden="true">
              {[90, 78, 66].map((width) => (
                <div key={width} className="h-3 animate-pulse rounded bg-white/10" style={{ width: `${width}%` }} />
              ))}
            </div>
          ) : captured && answer !== null ? (
            <div className="mt-3 space-y-3">
              <img src={captured} alt={text("capturedAlt")} className="max-h-72 rounded-xl" data-captured />
              <p className="text-sm whitespace-pre-line text-zinc-100" data-answer>
                {answer}
              </p>
            </div>
          ) : (
            <p className="mt-3 text-sm text-zinc-400">{text("answerEmpty")}</p>
          )}
        </section>
      </div>
    </main>
  );
}
