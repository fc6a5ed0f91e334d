/*
 * Opens links in the desktop's default program and shows files in the file manager, on request of
 * the page. The page script turns clicks on links meant for a new window into open_url commands;
 * the native side then checks each address against the scope before it starts xdg-open.
 * Initialisation has to come first unless a scope was given at construction, since without one
 * every address is refused. Revealing files tries D-Bus first and falls back to xdg-open.
 */
#include "opener_plugin.hpp"

#include <gio/gio.h>

#include <fmt/format.h>
#include <cstring>
#include <filesystem>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/glob.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace shell::opener {

namespace {

// Entries that are not objects, or that lack a string "url", are skipped: they neither allow nor
// deny anything. An empty list matches nothing.
bool any_match(const std::vector<json>& entries, std::string_view url) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto it = e.find("url");
    if (it != e.end() && it->is_string() && glob_match(it->get<std::string>(), url)) return true;
  }
  return false;
}

// Acts on a primary-button click only if the link targets _blank or Ctrl or Shift is held; other
// clicks stay with the page. The composed path also finds links inside open shadow trees. The
// default action is cancelled only once the shell object is found, so without it the click keeps
// its normal effect. The marker property keeps a second run from adding another listener.
constexpr const char* kPageScript = R"JS((function () {
  if (window.__shellOpenerLinks) return;
  Object.defineProperty(window, "__shellOpenerLinks", { value: true });
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === "function" ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && typeof el.tagName === "string" && el.tagName.toUpperCase() === "A") { link = el; break; }
    }
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    var shell = window.__SHELL__;
    if (!shell) return;
    e.preventDefault();
    shell.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) { console.error(err); });
  });
})();)JS";

}  // namespace

bool url_allowed(const Scope& scope, std::string_view url) {
  return !any_match(scope.deny, url) && any_match(scope.allow, url);
}

// Checks every path before contacting anything, so one missing path refuses the whole call.
Status reveal(const std::vector<std::string>& paths) {
  if (paths.empty()) return fail("no path to reveal");
  std::vector<std::filesystem::path> absolute;
  for (const auto& path : paths) {
    std::error_code ec;
    // Relative paths resolve against the process's working directory; g_filename_to_uri accepts
    // only absolute ones.
    auto a = std::filesystem::absolute(path, ec);
    if (ec || !std::filesystem::exists(a, ec)) return fail(fmt::format("path does not exist: {}", path));
    absolute.push_back(std::move(a));
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    std::vector<gchar*> uris;
    for (const auto& a : absolute) uris.push_back(g_filename_to_uri(a.c_str(), nullptr, nullptr));
    // The ^as format reads a null-terminated array.
    uris.push_back(nullptr);
    // Waits up to 5000 ms; an error or timeout leaves reply null and leads to the fallback below.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // The URIs were needed only to build the message. g_free ignores the null terminator.
    for (auto* u : uris) g_free(u);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // Set by either the failed connection or the failed call, never both, as the call needs a
  // connection.
  if (error) g_error_free(error);
  // No file manager on the bus: open the folder of the first, one program for the whole call.
  // Not waited for: xdg-open may last as long as the program it starts.
  return spawn_detached({"xdg-open", absolute.front().parent_path().string()});
}

Status OpenerPlugin::initialize(AppHandle& app, const json&) {
  // A scope given at construction is kept. When the authority has none, the empty scope refuses
  // every address.
  if (!scope_) {
    const Scope* s = app.context().authority.global_scope("opener");
    scope_ = s ? *s : Scope{};
  }
  return {};
}

std::optional<Command> OpenerPlugin::command(std::string_view command) {
  static constexpr Handler<OpenerPlugin> commands[] = {
      {"open_url", Runs::off_ui_thread,
       [](OpenerPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto url = args.text("url");
         auto with = args.optional_text("with");
         // One check covers both reads, and it must come before url is dereferenced.
         if (!args.ok()) return call.resolver.reject(args.error());
         if (!self.scope_ || !url_allowed(*self.scope_, *url))
           return call.resolver.reject("Not allowed to open url " + *url);
         // The page may not name the program that runs: only the desktop's default opener.
         if (with) return call.resolver.reject("opening with a named program is not allowed");
         call.resolver.answer(spawn_detached({"xdg-open", *url}));
       }},
      {"reveal_item_in_dir", Runs::off_ui_thread,
       [](OpenerPlugin&, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         std::vector<std::string> paths;
         // "paths" takes precedence: when it is present, "path" is not read.
         if (!args.has("paths")) {
           if (auto path = args.text("path")) paths.push_back(*path);
         } else if (auto list = args.texts("paths")) {
           paths = *list;
         }
         if (!args.ok()) return call.resolver.reject(args.error());
         call.resolver.answer(reveal(paths));
       }},
  };
  return find_handler(commands, *this, command);
}

std::string OpenerPlugin::page_script() const { return kPageScript; }

std::unique_ptr<Plugin> init() { return std::make_unique<OpenerPlugin>(); }

}  // namespace shell::opener
