// The measured work, self-contained so that the same function text runs in
// Node (in-process SQLite) and inside the real program's page (through the
// shell's SQL service). `invoke` is the command channel; `webCrypto` the
// platform's Web Crypto object. It returns the steps, so that a runner can
// alternate chunks of inserts between the sides: setup(), insert(count) (as
// many times as it likes), read().
export function storeWorkload(invoke, webCrypto, opts) {
  const { read, rounds, sealed, schema, insertTurn, selectNewest, userLength, assistantLength, sealTurns } = opts;
  const filler = "I was thinking about the garden again, and whether the tomatoes need more sun this week. ";
  const textOf = (prefix, i, length) => `${prefix} ${i}: ${filler.repeat(Math.ceil(length / filler.length))}`.slice(0, length);
  const userText = (i) => textOf("user", i, userLength);
  const assistantText = (i) => textOf("reply", i, assistantLength);
  const subtle = webCrypto.subtle;
  const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());
  const enc = new TextEncoder();
  const dec = new TextDecoder();
  const b64 = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const unb64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  let key = null;
  let db = null;
  let inserted = 0;
  const session = `bench-${Date.now()}`;
  const seal = async (text) => {
    if (!key) return text;
    const iv = webCrypto.getRandomValues(new Uint8Array(12));
    const out = new Uint8Array(await subtle.encrypt({ name: "AES-GCM", iv }, key, enc.encode(text)));
    return `enc1:${b64(iv)}.${b64(out)}`;
  };
  const unseal = async (value) => {
    if (!value.startsWith("enc1:")) return value;
    const [iv, data] = value.slice(5).split(".");
    try {
      return dec.decode(await subtle.decrypt({ name: "AES-GCM", iv: unb64(iv) }, key, unb64(data)));
    } catch {
      return "";
    }
  };

  // Key derivation, the store's schema, and sealing alone (two texts a turn, as addConversation does).
  async function setup() {
    let deriveMs = 0;
    if (sealed) {
      const t = now();
      const salt = webCrypto.getRandomValues(new Uint8Array(16));
      const base = await subtle.importKey("raw", enc.encode("orva-user:bench"), "PBKDF2", false, ["deriveKey"]);
      key = await subtle.deriveKey(
        { name: "PBKDF2", hash: "SHA-256", iterations: 200000, salt },
        base,
        { name: "AES-GCM", length: 256 },
        false,
        ["encrypt", "decrypt"],
      );
      deriveMs = now() - t;
    }
    db = await invoke("plugin:sql|load", { db: "sqlite:orva.db" });
    for (const query of schema) await invoke("plugin:sql|execute", { db, query, values: [] });
    let sealOnlyMs = 0;
    if (sealed) {
      const t = now();
      for (let i = 0; i < sealTurns; i++) await Promise.all([seal(userText(i)), seal(assistantText(i))]);
      sealOnlyMs = now() - t;
    }
    return { deriveMs, sealPerTurnUs: sealed ? (sealOnlyMs * 1000) / sealTurns : 0 };
  }

  // The next `count` turns, one autocommit INSERT each; milliseconds for all of them.
  async function insert(count) {
    const t0 = now();
    for (let n = 0; n < count; n++, inserted++) {
      const i = inserted;
      const [u, a] = await Promise.all([seal(userText(i)), seal(assistantText(i))]);
      const createdAt = Date.now();
      await invoke("plugin:sql|execute", {
        db,
        query: insertTurn,
        values: [`${session}-${createdAt}-${i.toString(36)}`, session, u, a, createdAt],
      });
    }
    return now() - t0;
  }

  // The newest `read` turns read and unsealed, `rounds` times in a row; the mean
  // milliseconds of one (the page's clock is 1 ms-grained, so they are timed together).
  async function readNewest() {
    let sample = null;
    const t = now();
    for (let r = 0; r < rounds; r++) {
      const rows = await invoke("plugin:sql|select", { db, query: selectNewest, values: [read] });
      const texts = await Promise.all(
        rows.map(async (row) => [await unseal(row.user_message), await unseal(row.assistant_message)]),
      );
      sample = { rows: rows.length, newestOk: texts.length > 0 && texts[0][0] === userText(inserted - 1) };
    }
    return { meanMs: (now() - t) / rounds, readRows: sample ? sample.rows : 0, newestReadBack: sample ? sample.newestOk : false };
  }

  return { setup, insert, read: readNewest };
}
