// Stands in for the desktop's opener: an `xdg-open` first on PATH that writes
// each argument it gets on a line of its record.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { sleep } from "../harness.mjs";

export function makeStandInOpener() {
  const bin = mkdtempSync(path.join(os.tmpdir(), "orva-opener-e2e-"));
  const record = path.join(bin, "opened.txt");
  writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${record}"\n`);
  chmodSync(path.join(bin, "xdg-open"), 0o755);
  const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
  return {
    /** The program's PATH with the stand-in first. */
    path: `${bin}:${process.env.PATH}`,
    /** Every address opened so far, in order. */
    opened,
    /** The addresses once `n` have been opened (or after 5 s, however many there are). */
    async waitOpened(n) {
      for (let i = 0; i < 100 && opened().length < n; i++) await sleep(50);
      return opened();
    },
    remove: () => rmSync(bin, { recursive: true, force: true }),
  };
}
