/*
 * Works out an application's data, config, cache and log directories from the XDG variables, and
 * the path of the running executable.
 */
#include <cstdlib>

#include "shell/app.hpp"

namespace shell {
namespace {
std::filesystem::path xdg(const char* var, const char* fallback) {
  // A relative or empty value is ignored like an unset one; without a usable HOME the fallback
  // hangs off /tmp.
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback;
}
}  // namespace

Paths paths_for(const std::string& identifier) {
  Paths p;
  p.app_data_dir = xdg("XDG_DATA_HOME", ".local/share") / identifier;
  p.app_config_dir = xdg("XDG_CONFIG_HOME", ".config") / identifier;
  p.app_cache_dir = xdg("XDG_CACHE_HOME", ".cache") / identifier;
  p.app_log_dir = p.app_data_dir / "logs";
  return p;
}

// Resolved once, on first use; empty if the link cannot be read.
const std::filesystem::path& program_path() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::path();
    std::string text = self.string();
    // Linux appends this to the link's target once the running file is unlinked, as when it is
    // replaced.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
  }();
  return path;
}

}  // namespace shell
