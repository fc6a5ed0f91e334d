#include "deep_link_plugin.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "shell/process.hpp"
#include "shell/semver.hpp"

namespace shell::plugins {

namespace {
// xdg-mime is quick; a hanging one must not hold the caller for good.
constexpr std::chrono::seconds kRegisterLimit{10};
}  // namespace

Status DeepLinkPlugin::initialize(AppHandle& app, const json& config) {
  if (config.is_object() && config.contains("desktop") && config["desktop"].contains("schemes"))
    for (const auto& s : config["desktop"]["schemes"])
      if (s.is_string()) schemes_.push_back(s.get<std::string>());
  if (auto link = link_from_args(app.args(), schemes_)) {
    std::lock_guard lock(mutex_);
    current_ = std::vector<std::string>{*link};
  }
  return {};
}

std::optional<std::string> DeepLinkPlugin::link_from_args(const std::vector<std::string>& argv,
                                                          const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return std::nullopt;
  auto url = Url::parse(argv[1]);
  if (!url) return std::nullopt;
  for (const auto& s : schemes)
    if (url->scheme == s) return argv[1];
  return std::nullopt;
}

void DeepLinkPlugin::handle_args(AppHandle& app, const std::vector<std::string>& argv) {
  auto link = link_from_args(argv, schemes_);
  if (!link) return;
  {
    std::lock_guard lock(mutex_);
    current_ = std::vector<std::string>{*link};
  }
  (void)app.emit("deep-link://new-url", json::array({*link}));
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Status DeepLinkPlugin::register_with_desktop(AppHandle& app) const {
  if (schemes_.empty()) return {};
  char exe[4096];
  auto n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return fail("cannot find the program's path");
  exe[n] = 0;
  const auto& id = app.context().config.identifier;
  auto dir = std::filesystem::path(g_get_user_data_dir()) / "applications";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto file_name = id + "-handler.desktop";
  std::string mime;
  for (const auto& s : schemes_) mime += "x-scheme-handler/" + s + ";";
  {
    std::ofstream out(dir / file_name, std::ios::trunc);
    // The path is quoted as desktop entries require; %u is the link.
    std::string quoted = "\"";
    for (char* p = exe; *p; ++p) {
      if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') quoted.push_back('\\');
      quoted.push_back(*p);
    }
    quoted += "\"";
    out << "[Desktop Entry]\nType=Application\nName=" << app.context().config.product_name << "\nExec=" << quoted
        << " %u\nTerminal=false\nNoDisplay=true\nMimeType=" << mime << "\n";
    if (!out) return fail("cannot write the desktop entry");
  }
  for (const auto& s : schemes_) {
    auto run = run_captured({"xdg-mime", "default", file_name, "x-scheme-handler/" + s}, kRegisterLimit);
    if (!run.started) return fail(std::string("cannot run xdg-mime: ") + std::strerror(run.spawn_error));
    if (run.timed_out || run.overflowed) return fail("xdg-mime did not finish");
  }
  return {};
}

bool DeepLinkPlugin::on_invoke(AppHandle& app, Invoke& call) {
  const auto& cmd = call.message.command;
  if (cmd == "plugin:deep-link|get_current") {
    auto c = current();
    call.resolver.resolve(c ? json(*c) : json(nullptr));
    return true;
  }
  if (cmd == "plugin:deep-link|is_registered") {
    auto scheme = call.message.args.value("protocol", "");
    bool known = std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
    call.resolver.resolve(known);
    return true;
  }
  if (cmd == "plugin:deep-link|register") {
    auto ok = register_with_desktop(app);
    ok ? call.resolver.resolve(nullptr) : call.resolver.reject(ok.error());
    return true;
  }
  return false;
}

}  // namespace shell::plugins
