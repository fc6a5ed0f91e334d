/*
 * Gives the page the bytes of a file, provided the user picked that file in a dialog of the same
 * app. A request passes the pick check, then a bounded read, and the bytes are then written
 * directly as the JSON text of a number list. Size is limited twice, on the raw file and on the
 * resulting text, because the text length depends on the byte values.
 */
#include "fs_plugin.hpp"

#include <fmt/format.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/picked_paths.hpp"
#include "shell/runtime.hpp"

namespace shell::fs {

namespace {

std::string too_large_text(const std::string& path) {
  return fmt::format("file at path: {} is too large: its bytes as a list of numbers would pass the {} MiB answer limit",
                     path, kMaxAnswerBytes >> 20);
}

}  // namespace

// Computes the exact length first, so an oversized answer is refused before its text is allocated.
// For {7, 200} that is 3 for brackets and comma plus 1 and 3 digits, which is 7, the length of
// "[7,200]".
std::optional<std::string> byte_list_text(const std::vector<std::uint8_t>& bytes) {
  std::size_t size = bytes.empty() ? 2 : bytes.size() + 1;  // brackets and commas
  for (auto b : bytes) size += b >= 100 ? 3 : b >= 10 ? 2 : 1;
  if (size > kMaxAnswerBytes) return std::nullopt;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    char digits[4];
    auto r = std::to_chars(digits, digits + sizeof digits, unsigned{bytes[i]});
    out.append(digits, r.ptr);
  }
  out += ']';
  return out;
}

Result<std::vector<std::uint8_t>> read_picked_file(const AppHandle& app, const std::filesystem::path& path) {
  // Only what the user chose: the page's own wish names no file.
  auto picked = PickedPaths::of(app);
  if (!picked || !picked->contains(path)) return fail(fmt::format("forbidden path: {}", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), std::strerror(errno)));
  auto too_large = [&] { return fail(too_large_text(path.string())); };
  std::error_code ec;
  // If the size cannot be read, this check is passed over and the loop below enforces the limit
  // alone.
  if (auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxPickedFileBytes) return too_large();
  // Read no more than the limit, also when the file grows (or never ends) after the check.
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  // The last, short block sets the fail state yet still holds data, so gcount decides. A
  // 70000-byte file gives 65536 bytes, then 4464, then none.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxPickedFileBytes) return too_large();
    bytes.insert(bytes.end(), buf, buf + in.gcount());
  }
  // Reaching the end of the file also stops the loop; bad() singles out a real read error.
  if (in.bad()) return fail(fmt::format("failed to read file at path: {}", path.string()));
  return bytes;
}

std::optional<Command> FsPlugin::command(std::string_view command) {
  // Both answer the file's bytes.
  static constexpr auto read = [](FsPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
    auto path = args.text("path");
    if (!args.ok()) return call.resolver.reject(args.error());
    auto bytes = read_picked_file(app, *path);
    if (!bytes) return call.resolver.reject(bytes.error());
    // Written as text straight away: a JSON value per byte took some forty times the file.
    auto text = byte_list_text(*bytes);
    // Frees the raw bytes before the answer is passed on, so the two copies are not held together
    // any longer than needed.
    bytes->clear();
    bytes->shrink_to_fit();
    text ? call.resolver.resolve_json_text(std::move(*text)) : call.resolver.reject(too_large_text(*path));
  };
  // File reading may block, so both commands run away from the UI thread.
  static constexpr Handler<FsPlugin> commands[] = {{"read_file", Runs::off_ui_thread, read},
                                                   {"read_text_file", Runs::off_ui_thread, read}};
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<FsPlugin>(); }

}  // namespace shell::fs
