/*
 * Finds embedded files by request path, decompresses them with Brotli and names their content
 * type. resolve() turns a path into a table entry through a chain of fallbacks, serve() unpacks
 * that entry, and get() and serve_async() are built on serve(). Lookups are binary searches, so
 * the table must be sorted by path.
 */
#include <brotli/decode.h>

#include <algorithm>

#include "shell/context.hpp"
#include "shell/percent.hpp"
#include "shell/runtime.hpp"

namespace shell {

Assets::Assets(std::span<const AssetEntry> table, std::vector<std::string> script_hashes)
    : table_(table), script_hashes_(std::move(script_hashes)) {}

// lower_bound gives the first entry not less than the key, which may be a different path, hence
// the comparison afterwards.
const AssetEntry* Assets::find(std::string_view key) const {
  auto it = std::lower_bound(table_.begin(), table_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == table_.end() || it->path != key) return nullptr;
  return &*it;
}

// Tries the exact key, then a page, then a directory index, then the entry page. "/about/" becomes
// "/about", misses, and hits "/about.html"; "/account" misses three times and ends at
// "/index.html". Null is returned only when the table lacks the entry page too.
const AssetEntry* Assets::resolve(std::string_view request_path) const {
  std::string_view p = request_path;
  // One slash is dropped, and before decoding, so an encoded "%2F" at the end stays part of the
  // name.
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string path = percent_decode_lossy(p);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // Keys are exact: a decoded "../" can only miss, never leave the table.
  const std::string key = "/" + path;
  const AssetEntry* hit = find(key);
  if (!hit) hit = find(key + ".html");
  if (!hit) hit = find(key + "/index.html");
  if (!hit) hit = find("/index.html");
  return hit;
}

// Nothing is returned both for a missing entry and for one that does not decompress; the latter
// gets no fallback page. The type comes from the entry's path, not the request's, so "/account"
// answered by the entry page is text/html.
std::optional<ServedAsset> Assets::serve(std::string_view request_path) const {
  const AssetEntry* hit = resolve(request_path);
  if (!hit) return std::nullopt;
  auto body = brotli_decompress(hit->brotli, hit->size);
  if (!body) return std::nullopt;
  return ServedAsset{std::move(*body), mime_type_for(hit->path)};
}

std::optional<std::string> Assets::get(std::string_view request_path) const {
  auto served = serve(request_path);
  if (!served) return std::nullopt;
  return std::move(served->body);
}

// `done` runs on a worker thread, so callers bound to the UI thread must post back themselves. The
// task holds a bare `this`: the caller has to keep the object alive until `done` has run.
void Assets::serve_async(std::string request_path, std::function<void(std::optional<ServedAsset>)> done) const {
  // Two workers of their own: the page must load while every command worker is busy, and a
  // large file must not hold up the small ones behind it.
  static Runtime* workers = new Runtime(2);  // leaked like the run time: tasks may outlive statics
  workers->spawn([this, path = std::move(request_path), done = std::move(done)] { done(serve(path)); });
}

// With a known size the output is allocated once and must be filled exactly: for a size of 10, a
// stream of 12 bytes or of 8 is refused. Size 0 means unknown and takes the streaming way below,
// which also handles an empty file.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data, std::size_t size) {
  if (size > 0) {
    std::string out(size, '\0');
    std::size_t written = size;
    if (BrotliDecoderDecompress(data.size(), data.data(), &written, reinterpret_cast<std::uint8_t*>(out.data())) ==
            BROTLI_DECODER_RESULT_SUCCESS &&
        written == size)
      return out;
    return std::nullopt;
  }
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(data.size() * 4);
  const std::uint8_t* next_in = data.data();
  std::size_t avail_in = data.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output space offered, the decoder keeps its output in its own buffer, from which
    // BrotliDecoderTakeOutput fetches it.
    std::size_t avail_out = 0;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(st, &size);
    if (size) out.append(reinterpret_cast<const char*>(chunk), size);
    while (BrotliDecoderHasMoreOutput(st)) {
      chunk = BrotliDecoderTakeOutput(st, &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
  }
  // All input was handed over at the start, so a request for more means a truncated stream; input
  // left over means bytes after its end. Both are refused.
  bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched in the last segment only, so a dot in a directory name is not taken for an extension.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto ext = name.substr(dot + 1);
  struct Pair {
    std::string_view ext, type;
  };
  // Extensions must be lower case here, as the comparison folds only the path's side.
  static constexpr Pair types[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"webmanifest", "application/manifest+json"},
      {"onnx", "application/octet-stream"},
  };
  // Both ranges are given with their ends, so lengths must agree and "js" does not match "json".
  for (const auto& t : types)
    if (std::equal(ext.begin(), ext.end(), t.ext.begin(), t.ext.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return t.type;
  return "application/octet-stream";
}

}  // namespace shell
