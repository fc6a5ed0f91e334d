// Prints the licences of the code of others that the program carries: the npm packages the web
// application depends on at run time (npm cannot tell which of them the build leaves out, so some
// listed here reach only the build), and the header-only JSON library compiled into the program.
// Each: name, version, licence, then the package's own licence text.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../web");
const packages = JSON.parse(execFileSync("npm", ["query", ".prod"], { cwd: web, encoding: "utf8" }));

function licenceText(dir) {
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return name ? readFileSync(path.join(dir, name), "utf8").trim() : "(the package carries no licence file)";
}

const sections = packages
  .filter((p) => p.path !== web)
  .sort((a, b) => a.name.localeCompare(b.name))
  .map((p) => `${p.name} ${p.version}\nLicence: ${p.license ?? "not stated"}\n\n${licenceText(p.path)}`);
const json = "/usr/share/doc/nlohmann-json3-dev/copyright";
if (!existsSync(json)) throw new Error(`${json} is missing: install nlohmann-json3-dev`);
sections.push(`nlohmann-json (compiled into the program)\n\n${readFileSync(json, "utf8").trim()}`);
process.stdout.write(sections.join(`\n\n${"=".repeat(72)}\n\n`) + "\n");
