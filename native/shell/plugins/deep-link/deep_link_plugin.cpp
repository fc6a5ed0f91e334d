#include "deep_link_plugin.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/log.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"
#include "shell/second_start.hpp"
#include "shell/url.hpp"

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
  // The plug-in lives as long as the app, and with it the list it listens on.
  if (auto later = SecondStart::of(app))
    later->listen([this](AppHandle& app, const std::vector<std::string>& argv) { handle_args(app, argv); });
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

namespace {

std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The user's default handler of `mime` as the desktop looks it up: the first of
// $XDG_CONFIG_HOME/<desktop>-mimeapps.list (for each current desktop) and
// mimeapps.list that names one; its first entry.
std::string user_default_for(const std::string& mime) {
  std::vector<std::string> names;
  if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
    std::string all = desktops;
    for (std::size_t start = 0; start <= all.size();) {
      auto end = std::min(all.find(':', start), all.size());
      if (end > start) {
        auto name = all.substr(start, end - start);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name + "-mimeapps.list");
      }
      start = end + 1;
    }
  }
  names.push_back("mimeapps.list");
  for (const auto& name : names) {
    GKeyFile* file = g_key_file_new();
    auto path = std::filesystem::path(g_get_user_config_dir()) / name;
    std::string found;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
      gsize n = 0;
      if (gchar** list = g_key_file_get_string_list(file, "Default Applications", mime.c_str(), &n, nullptr)) {
        if (n > 0 && list[0]) found = list[0];
        g_strfreev(list);
      }
    }
    g_key_file_free(file);
    if (!found.empty()) return found;
  }
  return {};
}

// Whether the entry's Exec runs `exe` itself (named by its path or found on PATH).
bool runs_program(GAppInfo* info, const std::filesystem::path& exe) {
  const char* exec = g_app_info_get_executable(info);
  if (!exec || !*exec) return false;
  gchar* found = g_find_program_in_path(exec);
  if (!found) return false;
  std::error_code ec;
  bool same = std::filesystem::equivalent(found, exe, ec);
  g_free(found);
  return same;
}

// The id of a desktop entry put in place for this program (by its package, or by the user) that
// lists every scheme and runs this very file; "" when there is none. `own` is the entry this
// plug-in writes, which never counts.
std::string installed_entry(const std::vector<std::string>& schemes, const std::filesystem::path& exe,
                            const std::string& own) {
  std::string found;
  // Every entry, not only those the desktop's MIME cache lists: a package's cache is made by a
  // trigger that may not have run, or that the system may not have.
  GList* apps = g_app_info_get_all();
  for (GList* l = apps; l && found.empty(); l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    if (!id || own == id || !G_IS_DESKTOP_APP_INFO(info)) continue;
    const char* const* types = g_app_info_get_supported_types(info);
    auto lists = [types](const std::string& mime) {
      for (auto t = types; t && *t; ++t)
        if (mime == *t) return true;
      return false;
    };
    if (std::ranges::all_of(schemes, [&](const std::string& s) { return lists("x-scheme-handler/" + s); }) &&
        runs_program(info, exe))
      found = id;
  }
  g_list_free_full(apps, g_object_unref);
  return found;
}

// Writes the program's own handler entry at `path` unless it already reads so.
Status write_own_entry(const std::filesystem::path& path, const std::string& exe, const std::string& name,
                       const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  // The path is quoted as desktop entries require; %u is the link.
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted += "\"";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + quoted +
                      " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
  // Only what differs is written: most starts find it in place.
  if (read_whole(path) == entry) return {};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Written beside it and renamed over it: the desktop never reads half an entry.
  GError* error = nullptr;
  if (!g_file_set_contents(path.c_str(), entry.data(), static_cast<gssize>(entry.size()), &error)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot write the desktop entry: " + why);
  }
  return {};
}

}  // namespace

Status DeepLinkPlugin::register_with_desktop(AppHandle& app) const {
  if (schemes_.empty()) return {};
  std::lock_guard registering(register_mutex_);
  const std::string exe = program_path().string();
  if (exe.empty()) return fail("cannot find the program's path");
  const auto& id = app.context().config.identifier;
  auto dir = std::filesystem::path(g_get_user_data_dir()) / "applications";
  auto own = id + "-handler.desktop";
  // An installed program already has its entry: that one becomes the default, and no second
  // entry of the same program is written beside it.
  auto file_name = installed_entry(schemes_, exe, own);
  if (file_name.empty()) {
    file_name = own;
    if (auto ok = write_own_entry(dir / own, exe, app.context().config.product_name, schemes_); !ok) return ok;
  }
  for (const auto& s : schemes_) {
    if (user_default_for("x-scheme-handler/" + s) == file_name) continue;
    auto run = run_captured({"xdg-mime", "default", file_name, "x-scheme-handler/" + s}, kRegisterLimit);
    if (!run.started) return fail(std::string("cannot run xdg-mime: ") + std::strerror(run.spawn_error));
    if (run.timed_out || run.overflowed) return fail("xdg-mime did not finish");
    if (run.exit_status != 0) return fail("xdg-mime failed: " + run.err);
  }
  return {};
}

void DeepLinkPlugin::register_in_background(AppHandle& app, std::function<void(Status)> done) const {
  shell::runtime().spawn([this, app, done = std::move(done)]() mutable {
    auto ok = register_with_desktop(app);
    if (!ok) log::warn("deep-link", "registering the link schemes failed: {}", ok.error());
    if (done) done(std::move(ok));
  });
}

std::optional<Command> DeepLinkPlugin::command(std::string_view command) {
  static constexpr Handler<DeepLinkPlugin> commands[] = {
      {"get_current", Runs::off_ui_thread,
       [](DeepLinkPlugin& self, AppHandle&, Invoke& call, auto&) {
         auto c = self.current();
         call.resolver.resolve(c ? json(*c) : json(nullptr));
       }},
      {"is_registered", Runs::off_ui_thread,
       [](DeepLinkPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto scheme = args.optional_text("protocol");
         if (!args.ok()) return call.resolver.reject(args.error());
         call.resolver.resolve(scheme && std::ranges::find(self.schemes_, *scheme) != self.schemes_.end());
       }},
      {"register", Runs::off_ui_thread,
       [](DeepLinkPlugin& self, AppHandle& app, Invoke& call, auto&) {
         auto ok = self.register_with_desktop(app);
         if (!ok) log::warn("deep-link", "registering the link schemes failed: {}", ok.error());
         call.resolver.answer(ok);
       }},
  };
  return find_handler(commands, *this, command);
}

}  // namespace shell::plugins
