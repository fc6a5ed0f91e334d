import { Blob as NodeBlob } from "node:buffer";
import { countStorageEvents, useStandIn } from "../../../test-support/stand-in.ts";

type Transcription = typeof import("./transcription.ts");

const { standIn, ready } = useStandIn();
let stt: Transcription;

beforeAll(async () => {
  await ready;
  stt = await import("./transcription.ts");
});

beforeEach(() => {
  vi.stubGlobal("Blob", NodeBlob);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

const WEBM = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, ...new Array(600).fill(7)]);
const noContext = {} as BaseAudioContext;

describe("transcription upload", () => {
  it("goes to the signed-in endpoint with the bearer, or to the free one without", async () => {
    const { access_token, refresh_token } = standIn().main.issueTokens();
    localStorage.setItem("orva_token", access_token);
    localStorage.setItem("orva_refresh_token", refresh_token);
    expect(stt.transcriptionPath()).toBe("/api/transcribe");
    const body = await stt.buildTranscriptionBody(new Blob([WEBM]), "audio/webm;codecs=opus", noContext);
    const signedIn = await stt.transcribeRecording(body);
    expect(await signedIn.json()).toEqual({ text: "hello there" });

    localStorage.clear();
    expect(stt.transcriptionPath()).toBe("/api/transcribe-free");
    await stt.transcribeRecording(body);
    const [first, second] = standIn().main.requests;
    expect([first!.pathname, first!.headers.authorization]).toEqual(["/transcribe", `Bearer ${access_token}`]);
    expect([second!.pathname, second!.headers.authorization]).toEqual(["/transcribe-free", undefined]);
  });

  it("a 401 that the refresh cannot cure signs out here and repeats the identical body on the free endpoint", async () => {
    const { access_token } = standIn().main.issueTokens();
    standIn().main.expire(access_token);
    localStorage.setItem("orva_token", access_token);
    localStorage.setItem("orva_refresh_token", "rt-unknown");
    localStorage.setItem("velmi_token", "v");
    document.cookie = "orva_token=kept; path=/";
    const storage = countStorageEvents();
    const body = await stt.buildTranscriptionBody(new Blob([WEBM]), "audio/ogg;codecs=opus", noContext);
    const response = await stt.transcribeRecording(body);
    storage.stop();
    expect(response.status).toBe(200);
    const posts = standIn().main.requests.filter((r) => r.method === "POST" && r.pathname.startsWith("/transcribe"));
    expect(posts.map((r) => r.pathname)).toEqual(["/transcribe", "/transcribe-free"]);
    expect(Buffer.compare(posts[0]!.bytes, posts[1]!.bytes)).toBe(0);
    expect(posts[1]!.headers["content-type"]).toBe("audio/ogg;codecs=opus");
    expect(posts[1]!.headers.authorization).toBeUndefined();
    expect(["orva_token", "orva_refresh_token", "velmi_token"].map((k) => localStorage.getItem(k))).toEqual([
      null,
      null,
      null,
    ]);
    expect(storage.count()).toBeGreaterThanOrEqual(1);
  });

  it("a signed-out 401 repeats once on the free endpoint and that answer is final", async () => {
    standIn().main.script("POST", "/transcribe-free", { status: 401 }, { status: 401 });
    const body = await stt.buildTranscriptionBody(new Blob([WEBM]), "audio/webm", noContext);
    const response = await stt.transcribeRecording(body);
    expect(response.status).toBe(401);
    expect(standIn().main.calls("POST", "/transcribe-free")).toHaveLength(2);
  });

  it.each([
    ["audio/ogg;codecs=opus", true],
    ["AUDIO/WEBM", true],
    ["audio/webm;codecs=opus", true],
    ["audio/mp4", false],
    ["", false],
  ])("a recording typed %j goes as recorded: %s", (mime, encoded) => {
    expect(stt.isEncodedUpload(mime)).toBe(encoded);
  });
});

describe("voice emotion", () => {
  // A square wave of the given level, changing sign every `period` samples.
  const wave = (level: number, period: number, n = 1600) =>
    Float32Array.from({ length: n }, (_, i) => (Math.floor(i / period) % 2 === 0 ? level : -level));
  const constant = (level: number, n = 1600) => new Float32Array(n).fill(level);

  // One sample of 0.4 among 100 gives an rms of exactly 0.04, with no sign change.
  const exactly004 = [0.4, ...new Array(99).fill(0)];

  it.each([
    ["fewer than 100 samples", "calm", () => new Float32Array(99).fill(0.5)],
    ["quiet", "calm", () => wave(0.01, 2)],
    ["soft and busy", "curious", () => wave(0.02, 10)],
    ["soft and still", "melancholy", () => constant(0.02)],
    ["an rms of exactly 0.04", "warm", () => exactly004],
    ["middle and busy", "playful", () => wave(0.06, 10)],
    ["middle and still", "warm", () => constant(0.06)],
    ["loud and busy", "excited", () => wave(0.2, 10)],
    ["loud and still", "energized", () => constant(-0.2)],
  ] as const)("%s: %s", (_name, word, samples) => {
    expect(stt.estimateVoiceEmotion(samples())).toBe(word);
  });
});
