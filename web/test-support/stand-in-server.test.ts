// The stand-in's talk, speech, shape and push endpoints and its passkey check: other suites trust
// their cuts and answers, and a passkey sign-in is only as good as the check behind it.
import { createHash, generateKeyPairSync, sign, type KeyObject } from "node:crypto";
import { cutBytes, startStandIn, talkStreamBytes } from "./stand-in-server.mjs";

const text = (pieces: Uint8Array[]) => pieces.map((p) => Buffer.from(p).toString("latin1"));

describe("cutBytes", () => {
  const bytes = talkStreamBytes([{ text: "é" }, "data: [DONE]"]); // 'data: {"text":"é"}\ndata: [DONE]\n'

  it.each([
    ["whole", [bytes.length]],
    ["lines", [20, 13]],
    [10, [10, 10, 10, 3]],
    [
      [16, 16, 5],
      [5, 11, 17],
    ],
  ] as const)("%j cuts into pieces of %j bytes", (cut, sizes) => {
    const pieces = cutBytes(bytes, cut as never);
    expect(pieces.map((p) => p.length)).toEqual(sizes);
    expect(Buffer.concat(pieces)).toEqual(bytes);
  });

  it("byte by byte splits the two-byte character", () => {
    const pieces = cutBytes(bytes, "byte");
    expect(pieces).toHaveLength(bytes.length);
    expect(text(pieces).slice(15, 17)).toEqual(["\xc3", "\xa9"]);
  });
});

describe("the stand-in's turn endpoints", () => {
  let standIn: Awaited<ReturnType<typeof startStandIn>>;
  beforeAll(async () => {
    standIn = await startStandIn();
  });
  afterAll(() => standIn.close());

  const post = (path: string, body: unknown, token?: string) =>
    fetch(standIn.main.url + path, {
      method: "POST",
      headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });

  it("streams the talk lines to a signed-in or free request, and refuses the rest", async () => {
    const token = standIn.main.issueTokens().access_token;
    for (const path of ["/talk", "/talk-free"]) {
      const answer = await post(path, { messages: [] }, path === "/talk" ? token : undefined);
      expect(answer.headers.get("content-type")).toBe("text/event-stream");
      expect(await answer.text()).toBe(
        'data: {"text":"Hello there. "}\ndata: {"text":"How can I help?"}\ndata: [DONE]\n',
      );
    }
    expect((await post("/talk", { messages: [] })).status).toBe(401);
    expect((await post("/talk-free", { nothing: true })).status).toBe(400);
  });

  it("answers speech as an MP3 spoken by espeak-ng", async () => {
    const answer = await post("/tts-free", { text: "Hello there.", languageTag: "en-US" });
    const audio = new Uint8Array(await answer.arrayBuffer());
    expect(answer.headers.get("content-type")).toBe("audio/mpeg");
    expect(audio.length).toBeGreaterThan(1000);
    // An MPEG audio frame's sync word, or an ID3 tag in front of one.
    const framed =
      (audio[0] === 0xff && (audio[1]! & 0xe0) === 0xe0) || Buffer.from(audio.subarray(0, 3)).toString() === "ID3";
    expect(framed).toBe(true);
    expect((await post("/tts-free", { text: "  " })).status).toBe(400);
    expect((await post("/tts", { text: "Hi" })).status).toBe(401);
  });

  it("generates a cloud for any shape word and takes push notices", async () => {
    const cloud = await (await fetch(`${standIn.main.url}/shapes/generate?name=rocket`)).json();
    expect(cloud.positions).toHaveLength(72);
    const push = await post("/push/notify", { body: "Hi", endpoint: "https://push.example/1" });
    expect(push.status).toBe(200);
    expect((await post("/push/notify", { body: "Hi" })).status).toBe(400);
  });
});

describe("the stand-in's passkey check", () => {
  let standIn: Awaited<ReturnType<typeof startStandIn>>;
  beforeAll(async () => {
    standIn = await startStandIn();
  });
  afterAll(() => standIn.close());

  const sha = (data: Buffer | string) => createHash("sha256").update(data).digest();
  const owner = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
  const stranger = generateKeyPairSync("ec", { namedCurve: "prime256v1" });

  async function challenge(): Promise<string> {
    const answer = await fetch(`${standIn.main.url}/auth/passkey/authenticate`, { method: "POST" });
    return (await answer.json()).challenge;
  }

  /** An assertion as an authenticator makes it, with one part spoiled as asked. */
  function assertion(given: string, spoil: Partial<Record<"type" | "origin" | "rp" | "flags" | "key", unknown>> = {}) {
    const authData = Buffer.concat([
      sha(String(spoil.rp ?? "localhost")),
      Buffer.from([Number(spoil.flags ?? 0x05)]),
      Buffer.alloc(4),
    ]);
    const client = Buffer.from(
      JSON.stringify({
        type: spoil.type ?? "webauthn.get",
        challenge: given,
        origin: spoil.origin ?? "http://localhost:5173",
      }),
    );
    const key = (spoil.key ?? owner.privateKey) as KeyObject;
    const signature = sign("sha256", Buffer.concat([authData, sha(client)]), key);
    const b64 = (b: Buffer) => b.toString("base64url");
    return {
      id: "cred-1",
      rawId: "cred-1",
      type: "public-key",
      response: { authenticatorData: b64(authData), clientDataJSON: b64(client), signature: b64(signature) },
    };
  }

  const verify = (body: unknown) =>
    fetch(`${standIn.main.url}/auth/passkey/verify`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });

  it.each([
    [{ type: "webauthn.create" }, "client data of type webauthn.create"],
    [{ origin: "http://evil.example" }, "origin http://evil.example"],
    [{ rp: "evil.example" }, "authenticator data names another relying party"],
    [{ flags: 0x04 }, "user not present"],
    [{ key: stranger.privateKey }, "bad signature"],
  ])("refuses an assertion with %o", async (spoil, error) => {
    standIn.main.registerPasskey("u-1", "cred-1", owner.publicKey);
    const answer = await verify(assertion(await challenge(), spoil));
    expect(answer.status).toBe(401);
    expect((await answer.json()).error).toBe(error);
  });

  it("signs in once per challenge it handed out", async () => {
    standIn.main.registerPasskey("u-1", "cred-1", owner.publicKey);
    expect((await verify(assertion("never-issued"))).status).toBe(401);
    const good = assertion(await challenge());
    const first = await verify(good);
    expect(first.status).toBe(200);
    expect(
      standIn.main.sessionOf({ headers: { authorization: `Bearer ${(await first.json()).access_token}` } } as never)
        ?.user,
    ).toBe("u-1");
    expect((await (await verify(good)).json()).error).toBe("challenge not issued or already used");
  });
});
