// The personal tools' area: the day's brief, clinical records, insights with their
// recommendations and skill gaps, the activity feed, and the vision endpoint, which
// decodes the frame it is sent and answers with what it found.
import { badRequest, queryOf } from "./core.mjs";

const VISION_KEYS = ["image", "media_type", "prompt"];

/** Width and height from a JPEG's frame header, or null when the bytes are no whole JPEG. */
export function jpegSize(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  if (bytes[bytes.length - 2] !== 0xff || bytes[bytes.length - 1] !== 0xd9) return null;
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    // Start-of-frame markers (baseline, progressive, ...), not DHT, JPG or DAC.
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  return null;
}

function freshRecords() {
  return {
    brief: null,
    // What "generate" makes: a brief, or null to answer without one.
    generated: null,
    clinical: [],
    insights: [],
    recommendations: [],
    skillGaps: [],
    events: [],
    stats: { conversations: 0, tools_used: 0 },
  };
}

export function installPersonal(main) {
  const records = new Map();
  /** The personal records of one user, made on first use. */
  main.personalOf = (user) => {
    if (!records.has(user)) records.set(user, freshRecords());
    return records.get(user);
  };
  /** Every vision request that carried a whole JPEG: {user, prompt, width, height, bytes}. */
  main.visionFrames = [];
  main.onReset(() => {
    records.clear();
    main.visionFrames = [];
  });
  const read = (pathname, pick) =>
    main.route(
      "GET",
      pathname,
      main.signedIn((req, user) => ({ status: 200, body: pick(main.personalOf(user), req) })),
    );

  main.route(
    "GET",
    "/brief/today",
    main.signedIn((_req, user) => {
      const { brief } = main.personalOf(user);
      return brief ? { status: 200, body: brief } : { status: 404, body: { error: "no brief today" } };
    }),
  );
  main.route(
    "POST",
    "/brief/generate",
    main.signedIn((_req, user) => {
      const mine = main.personalOf(user);
      if (!mine.generated) return { status: 200, body: {} };
      mine.brief = mine.generated;
      return { status: 200, body: { brief: mine.brief } };
    }),
  );
  read("/health/clinical", (mine) => ({ records: mine.clinical }));
  read("/insights", (mine) => ({ insights: mine.insights }));
  read("/recommendations", (mine) => ({ recommendations: mine.recommendations }));
  read("/skill-gaps", (mine) => ({ skillGaps: mine.skillGaps }));
  read("/events/stats", (mine) => mine.stats);
  main.route(
    "GET",
    "/events",
    main.signedIn((req, user) => {
      const limit = Number(queryOf(req).get("limit"));
      if (!Number.isInteger(limit) || limit < 1) return badRequest("limit required");
      return { status: 200, body: { events: main.personalOf(user).events.slice(0, limit) } };
    }),
  );

  main.route(
    "POST",
    "/vision/analyze",
    main.signedIn((req, user) => {
      const body = req.json;
      if (!body || JSON.stringify(Object.keys(body)) !== JSON.stringify(VISION_KEYS)) {
        return badRequest(`keys must be ${VISION_KEYS.join(", ")}`);
      }
      if (body.media_type !== "image/jpeg") return badRequest("media_type must be image/jpeg");
      if (typeof body.prompt !== "string" || body.prompt.trim() === "") return badRequest("prompt required");
      if (typeof body.image !== "string" || body.image.startsWith("data:")) return badRequest("bare base64 image");
      const bytes = Buffer.from(body.image, "base64");
      const size = jpegSize(bytes);
      if (!size) return badRequest("image is not a JPEG");
      main.visionFrames.push({ user, prompt: body.prompt, ...size, bytes });
      return { status: 200, body: { text: `A ${size.width}×${size.height} picture.\nYou asked: ${body.prompt}` } };
    }),
  );
}
