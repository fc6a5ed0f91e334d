// Pictures for chromium's fake camera (--use-file-for-fake-video-capture): one 4:2:0 Y4M frame,
// written to a scratch file, which chromium plays in a loop.
import { mkdtempSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../../..",
);
const QRCode = createRequire(path.join(root, "web/package.json"))("qrcode");

/** A width × height frame, light grey; with `text`, its QR code drawn black in the middle. */
export function qrPicture(
  text,
  { width = 1280, height = 720, scale = 12 } = {},
) {
  const luma = Buffer.alloc(width * height, 235);
  if (text !== null) {
    const { modules } = QRCode.create(text, { errorCorrectionLevel: "M" });
    const side = modules.size * scale;
    const left = Math.floor((width - side) / 2);
    const top = Math.floor((height - side) / 2);
    for (let y = 0; y < side; y += 1)
      for (let x = 0; x < side; x += 1)
        if (modules.get(Math.floor(y / scale), Math.floor(x / scale)))
          luma[(top + y) * width + left + x] = 16;
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const header = Buffer.from(
    `YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\nFRAME\n`,
  );
  const file = path.join(
    mkdtempSync(path.join(tmpdir(), "orva-camera-")),
    "picture.y4m",
  );
  writeFileSync(file, Buffer.concat([header, luma, chroma]));
  return file;
}

/** Chromium's switches for a fake camera playing `file`, with its permission granted. */
export const fakeCameraArgs = (file) => [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  `--use-file-for-fake-video-capture=${file}`,
];
