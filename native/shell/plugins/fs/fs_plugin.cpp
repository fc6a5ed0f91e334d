#include "fs_plugin.hpp"

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "dialog_plugin.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"

namespace shell::fs {

Result<std::vector<std::uint8_t>> read_picked_file(const AppHandle& app, const std::filesystem::path& path) {
  // Only what the user chose: the page's own wish names no file.
  auto picked = dialog::PickedPaths::of(app);
  if (!picked || !picked->contains(path)) return fail(fmt::format("forbidden path: {}", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), std::strerror(errno)));
  auto too_large = [&] {
    return fail(fmt::format("file at path: {} is larger than {} bytes", path.string(), kMaxPickedFileBytes));
  };
  std::error_code ec;
  if (auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxPickedFileBytes) return too_large();
  // Read no more than the limit, also when the file grows (or never ends) after the check.
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxPickedFileBytes) return too_large();
    bytes.insert(bytes.end(), buf, buf + in.gcount());
  }
  if (in.bad()) return fail(fmt::format("failed to read file at path: {}", path.string()));
  return bytes;
}

std::optional<Command> FsPlugin::command(std::string_view command) {
  // Both answer the file's bytes.
  static constexpr auto read = [](FsPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
    auto path = args.text("path");
    if (!args.ok()) return call.resolver.reject(args.error());
    auto bytes = read_picked_file(app, *path);
    bytes ? call.resolver.resolve(json(std::move(*bytes))) : call.resolver.reject(bytes.error());
  };
  static constexpr Handler<FsPlugin> commands[] = {{"read_file", Runs::off_ui_thread, read},
                                                   {"read_text_file", Runs::off_ui_thread, read}};
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<FsPlugin>(); }

}  // namespace shell::fs
