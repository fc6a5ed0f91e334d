// A full-screen camera view that reads one QR code and hands its text back.
// The camera stops when the view closes, also when it closes before the camera opened.
import { useEffect, useRef, useState } from "react";
import jsQR from "jsqr";
import { Dialog } from "../ui/dialog.tsx";

export interface QrScannerProps {
  onResult: (text: string) => void;
  onClose: () => void;
}

/** Decodes one frame of `video` on `canvas`, or gives null. */
export function decodeFrame(video: HTMLVideoElement, canvas: HTMLCanvasElement): string | null {
  const width = video.videoWidth;
  const height = video.videoHeight;
  if (video.readyState < video.HAVE_ENOUGH_DATA || width === 0) return null;
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(video, 0, 0, width, height);
  const image = context.getImageData(0, 0, width, height);
  return jsQR(image.data, width, height, { inversionAttempts: "dontInvert" })?.data ?? null;
}

export function QrScanner({ onResult, onClose }: QrScannerProps) {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const result = useRef(onResult);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    result.current = onResult;
  });

  useEffect(() => {
    let stream: MediaStream | null = null;
    let frame = 0;
    let closed = false;
    const preview = video.current!;
    const scan = () => {
      if (closed) return;
      const text = canvas.current ? decodeFrame(preview, canvas.current) : null;
      if (text !== null) {
        result.current(text);
        return;
      }
      frame = requestAnimationFrame(scan);
    };
    const media = navigator.mediaDevices;
    (media ? media.getUserMedia({ video: { facingMode: { ideal: "environment" } }, audio: false }) : Promise.reject())
      .then(async (opened) => {
        if (closed) {
          opened.getTracks().forEach((t) => t.stop());
          return;
        }
        stream = opened;
        preview.srcObject = opened;
        await preview.play().catch(() => {});
        frame = requestAnimationFrame(scan);
      })
      .catch(() => {
        if (!closed) setFailed(true);
      });
    return () => {
      closed = true;
      cancelAnimationFrame(frame);
      stream?.getTracks().forEach((t) => t.stop());
      preview.srcObject = null;
    };
  }, []);

  return (
    <Dialog
      label="Scan QR code"
      onDismiss={onClose}
      initialFocus={cancel}
      className="flex flex-col items-center justify-center gap-5 bg-black p-6"
      backdropClassName="backdrop:bg-black"
    >
      <div className="relative aspect-square w-full max-w-sm overflow-hidden rounded-2xl bg-zinc-900">
        <video ref={video} data-qr-preview="" playsInline muted className="h-full w-full object-cover" />
        <div className="pointer-events-none absolute inset-8 rounded-xl border-2 border-white/90" />
      </div>
      <canvas ref={canvas} hidden />
      {failed ? (
        <p role="alert" className="max-w-sm text-center text-sm text-amber-300">
          Couldn't open the camera. Check camera permission in Settings.
        </p>
      ) : (
        <p className="text-sm text-zinc-300">Point at a Orva QR code</p>
      )}
      <button
        ref={cancel}
        type="button"
        onClick={onClose}
        className="rounded-full border border-white/25 px-6 py-2 text-sm text-white hover:bg-white/10"
      >
        Cancel
      </button>
    </Dialog>
  );
}
