// Size of the main script (and style sheet) of the current web build, raw and
// Brotli-compressed as the program embeds it, against the seeds' own build and
// the goal. Every page's growth shows here.
//   node bench/boot/run.mjs        (reads dist/, which bench/run.sh builds)
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fmt, root, writeResult } from "../reference/driver.mjs";

const SEED_MAIN_BYTES = 1_715_049;
const GOAL_MAIN_BYTES = 450_000;

const dist = path.join(root, "dist");
const html = readFileSync(path.join(dist, "index.html"), "utf8");
const entry = (pattern) => {
  const m = pattern.exec(html);
  if (!m) throw new Error(`index.html names no ${pattern}`);
  return m[1];
};
const brotli = (bytes) =>
  zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

function measure(rel) {
  const bytes = readFileSync(path.join(dist, rel));
  return { path: `/${rel}`, bytes: bytes.length, brotli_bytes: brotli(bytes) };
}

const main = measure(entry(/<script type="module"[^>]*src="\/([^"]+)"/));
const style = measure(entry(/<link rel="stylesheet"[^>]*href="\/([^"]+)"/));
const languages = readdirSync(path.join(dist, "assets"))
  .filter((f) => /^messages-[a-z]+-.*\.js$/.test(f))
  .map((f) => measure(`assets/${f}`));
const chunks = readdirSync(path.join(dist, "assets")).filter((f) => f.endsWith(".js")).length - 1;

const result = {
  benchmark: "boot",
  main_script: main,
  style_sheet: style,
  language_chunks: languages.length,
  language_bytes: languages.reduce((n, l) => n + l.bytes, 0),
  lazy_chunks: chunks,
  seed_main_bytes: SEED_MAIN_BYTES,
  goal_main_bytes: GOAL_MAIN_BYTES,
  ratio_to_seed: main.bytes / SEED_MAIN_BYTES,
};
const file = writeResult("boot", result);

const kb = (n) => fmt(n / 1000, 1) + " KB";
console.log(`main script ${main.path}: ${kb(main.bytes)} raw, ${kb(main.brotli_bytes)} Brotli`);
console.log(`  seeds' build ${kb(SEED_MAIN_BYTES)} raw: ${fmt(result.ratio_to_seed * 100, 1)} % of it`);
console.log(`  goal <= ${kb(GOAL_MAIN_BYTES)} raw: ${main.bytes <= GOAL_MAIN_BYTES ? "MET" : "NOT MET"}`);
console.log(`style sheet ${style.path}: ${kb(style.bytes)} raw, ${kb(style.brotli_bytes)} Brotli`);
console.log(`${languages.length} language chunks outside the main script (${kb(result.language_bytes)}); ${chunks} lazy chunks in all`);
console.log(`results: ${path.relative(root, file)}`);
