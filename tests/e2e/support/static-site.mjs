// Serves a built page's folder on 127.0.0.1 for a browser test. A path ending
// in "/" is its folder's index.html; a path that names no file inside the
// folder answers 404, or the top index.html where the page routes on the
// client (`spa`).
import http from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
};

const within = (folder, file) => {
  const rel = path.relative(folder, file);
  return rel !== "" && !rel.startsWith(`..${path.sep}`) && rel !== ".." && !path.isAbsolute(rel);
};

export async function serveFolder(folder, { spa = false } = {}) {
  const index = path.join(folder, "index.html");
  const server = http.createServer(async (req, res) => {
    try {
      const wanted = path.join(folder, decodeURIComponent(new URL(req.url, "http://x").pathname));
      const file = wanted.endsWith(path.sep) ? path.join(wanted, "index.html") : wanted;
      if (!within(folder, file)) throw new Error("outside the folder");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      if (!spa) return res.writeHead(404).end();
      res.writeHead(200, { "content-type": "text/html" }).end(await readFile(index));
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
