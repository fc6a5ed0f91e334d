// A stand-in of the model hub for tests: serves, in the hub's address layout
// ("/<model>/resolve/<revision>/<file>"), a tiny sentence-embedding model made
// here at start: a BERT-shaped ONNX graph whose output is a fixed embedding
// table looked up by token id, with a small WordPiece tokenizer.
//
//   const hub = await startModelHub();   // hub.url, hub.requests, hub.close()
//   tinyEmbedding("hello world")          // the vector the model must give
import { createServer } from "node:http";

export const MODEL = "Xenova/all-MiniLM-L6-v2";
export const HIDDEN = 384;

const SPECIAL = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"];
const WORDS = [
  "hello",
  "world",
  "my",
  "sister",
  "is",
  "mia",
  "what",
  "did",
  "i",
  "say",
  "about",
  "the",
  "cat",
  "##s",
  ".",
];
export const VOCAB = [...SPECIAL, ...WORDS];

// --- a minimal protobuf writer, enough for an ONNX ModelProto ---
function varint(n) {
  const out = [];
  let v = BigInt(n);
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v > 0n) byte |= 0x80;
    out.push(byte);
  } while (v > 0n);
  return Buffer.from(out);
}
const key = (field, wire) => varint((field << 3) | wire);
const int = (field, n) => Buffer.concat([key(field, 0), varint(n)]);
const bytes = (field, data) => {
  const b = Buffer.isBuffer(data) ? data : Buffer.from(data, "utf8");
  return Buffer.concat([key(field, 2), varint(b.length), b]);
};
const msg = (field, ...parts) => bytes(field, Buffer.concat(parts));

const FLOAT = 1;
const INT64 = 7;
const dim = (d) => msg(1, typeof d === "number" ? int(1, d) : bytes(2, d));
const valueInfo = (field, name, elemType, dims) =>
  msg(field, bytes(1, name), msg(2, msg(1, int(1, elemType), msg(2, ...dims.map(dim)))));

/** Row i of the table is the unit vector on axis i: a text's vector is then easy to predict. */
export function tableRow(id) {
  const row = new Float32Array(HIDDEN);
  row[id % HIDDEN] = 1;
  return row;
}

export function tinyModelOnnx() {
  const table = Buffer.alloc(VOCAB.length * HIDDEN * 4);
  for (let id = 0; id < VOCAB.length; id++) Buffer.from(tableRow(id).buffer).copy(table, id * HIDDEN * 4);
  const initializer = msg(
    5,
    int(1, VOCAB.length),
    int(1, HIDDEN),
    int(2, FLOAT),
    bytes(8, "embedding_table"),
    bytes(9, table),
  );
  const gather = msg(
    1,
    bytes(1, "embedding_table"),
    bytes(1, "input_ids"),
    bytes(2, "last_hidden_state"),
    bytes(3, "lookup"),
    bytes(4, "Gather"),
  );
  const graph = msg(
    7,
    gather,
    bytes(2, "tiny-bert"),
    initializer,
    valueInfo(11, "input_ids", INT64, ["batch", "sequence"]),
    valueInfo(11, "attention_mask", INT64, ["batch", "sequence"]),
    valueInfo(12, "last_hidden_state", FLOAT, ["batch", "sequence", HIDDEN]),
  );
  return Buffer.concat([int(1, 8), bytes(2, "orva-tests"), graph, msg(8, bytes(1, ""), int(2, 13))]);
}

function tokenizerJson() {
  const special = (id) => ({ id: VOCAB[id], type_id: 0 });
  return {
    version: "1.0",
    truncation: null,
    padding: null,
    added_tokens: SPECIAL.map((content, id) => ({
      id,
      content,
      single_word: false,
      lstrip: false,
      rstrip: false,
      normalized: false,
      special: true,
    })),
    normalizer: {
      type: "BertNormalizer",
      clean_text: true,
      handle_chinese_chars: true,
      strip_accents: null,
      lowercase: true,
    },
    pre_tokenizer: { type: "BertPreTokenizer" },
    post_processor: {
      type: "TemplateProcessing",
      single: [{ SpecialToken: special(2) }, { Sequence: { id: "A", type_id: 0 } }, { SpecialToken: special(3) }],
      pair: [
        { SpecialToken: special(2) },
        { Sequence: { id: "A", type_id: 0 } },
        { SpecialToken: special(3) },
        { Sequence: { id: "B", type_id: 1 } },
        { SpecialToken: { id: "[SEP]", type_id: 1 } },
      ],
      special_tokens: {
        "[CLS]": { id: "[CLS]", ids: [2], tokens: ["[CLS]"] },
        "[SEP]": { id: "[SEP]", ids: [3], tokens: ["[SEP]"] },
      },
    },
    decoder: { type: "WordPiece", prefix: "##", cleanup: true },
    model: {
      type: "WordPiece",
      unk_token: "[UNK]",
      continuing_subword_prefix: "##",
      max_input_chars_per_word: 100,
      vocab: Object.fromEntries(VOCAB.map((t, i) => [t, i])),
    },
  };
}

/** Token ids of a text as the tiny tokenizer gives them (only words of its vocabulary). */
export function tinyTokenIds(text) {
  const ids = [2];
  for (const word of text.toLowerCase().match(/[a-z]+|[^\sa-z]/g) ?? []) {
    const id = VOCAB.indexOf(word);
    ids.push(id >= 0 ? id : 1);
  }
  ids.push(3);
  return ids;
}

/** The vector the tiny model gives a text: mean of its rows, normalised. */
export function tinyEmbedding(text) {
  const sum = new Float64Array(HIDDEN);
  const ids = tinyTokenIds(text);
  for (const id of ids) tableRow(id).forEach((v, i) => (sum[i] += v / ids.length));
  const norm = Math.hypot(...sum);
  return Array.from(sum, (v) => v / norm);
}

export function tinyModelFiles() {
  return {
    "config.json": JSON.stringify({
      model_type: "bert",
      architectures: ["BertModel"],
      hidden_size: HIDDEN,
      vocab_size: VOCAB.length,
    }),
    "tokenizer.json": JSON.stringify(tokenizerJson()),
    "tokenizer_config.json": JSON.stringify({
      tokenizer_class: "BertTokenizer",
      do_lower_case: true,
      model_max_length: 512,
      cls_token: "[CLS]",
      sep_token: "[SEP]",
      pad_token: "[PAD]",
      unk_token: "[UNK]",
      mask_token: "[MASK]",
    }),
    "onnx/model_quantized.onnx": tinyModelOnnx(),
  };
}

/**
 * Serves the tiny model on 127.0.0.1; `hold()` parks requests until the function
 * it returns is called; while `down` is true every request fails with 503.
 */
export async function startModelHub({ port = 0 } = {}) {
  const files = tinyModelFiles();
  const prefix = `/${MODEL}/resolve/main/`;
  const requests = [];
  let gate = null;
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://hub");
    requests.push(url.pathname);
    if (gate) await gate.opened;
    const cors = { "Access-Control-Allow-Origin": "*" };
    if (hub.down) {
      res.writeHead(503, cors).end("down");
      return;
    }
    const name = url.pathname.startsWith(prefix) ? url.pathname.slice(prefix.length) : "";
    const body = files[name];
    if (body === undefined) {
      res.writeHead(404, cors).end("not found");
      return;
    }
    const type = name.endsWith(".json") ? "application/json" : "application/octet-stream";
    res.writeHead(200, { ...cors, "Content-Type": type, "Content-Length": Buffer.byteLength(body) }).end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const hub = {
    down: false,
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    hold() {
      let release;
      const opened = new Promise((r) => (release = r));
      gate = { opened };
      return () => {
        gate = null;
        release();
      };
    },
    close: () => {
      gate = null;
      server.closeAllConnections?.();
      return new Promise((r) => server.close(() => r()));
    },
  };
  return hub;
}
