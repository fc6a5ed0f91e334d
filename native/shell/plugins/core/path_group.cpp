/*
 * Answers questions about paths as plain text work: apart from looking up base directories,
 * nothing here asks whether a path exists. A command goes from the table through answering to a
 * small function that reads its arguments, returns the first argument error if there is one, and
 * otherwise computes a value. Most results pass through normal, so the page sees one spelling of a
 * path.
 */
#include <glib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core_plugins.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace shell::core {

namespace fs = std::filesystem;

namespace {

// Works on the text alone and follows no symbolic link. "/a/./b/../c/" becomes "/a/c/" and then
// loses its last slash; the size test spares the root "/". An empty path becomes ".".
std::string normal(const fs::path& p) {
  if (p.empty()) return ".";
  auto n = p.lexically_normal().string();
  if (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

Result<fs::path> resolve_directory(const AppHandle& app, const std::string& name) {
  auto special = [](GUserDirectory d) -> Result<fs::path> {
    // GLib returns null for a user directory that is not set up, and a path must not be built from
    // null.
    const char* p = g_get_user_special_dir(d);
    if (!p) return fail("unknown path");
    return fs::path(p);
  };
  if (name == "appConfig") return app.paths().app_config_dir;
  if (name == "appData" || name == "appLocalData") return app.paths().app_data_dir;
  if (name == "appCache") return app.paths().app_cache_dir;
  if (name == "appLog") return app.paths().app_log_dir;
  if (name == "home") return fs::path(g_get_home_dir());
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "data" || name == "localData") return fs::path(g_get_user_data_dir());
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  // Both names mean the directory the program lies in.
  if (name == "resource" || name == "executable") {
    const auto& exe = program_path();
    if (exe.empty()) return fail("cannot find the program's path");
    return exe.parent_path();
  }
  return fail(fmt::format("unknown directory: {}", name));
}

// Declared early because the table below names the class before it is defined.
class PathGroup;

// A path command answers at once from its arguments.
using PathAnswer = Result<json> (*)(const AppHandle& app, plugin_args::Reader& args);
// Taking the function as a template argument gives each command its own plain function, which a
// constexpr table can hold. The Result decides whether the call is resolved or rejected.
template <PathAnswer answer>
void answering(PathGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
  call.resolver.answer(answer(app, args));
}

// Nothing comes back when the argument is missing or wrong; the reason stays in args, to be
// checked before use.
std::optional<fs::path> one_path(plugin_args::Reader& args) {
  auto p = args.text("path");
  return p ? std::optional<fs::path>(*p) : std::nullopt;
}

Result<json> joined(plugin_args::Reader& args, fs::path base) {
  auto parts = args.texts("paths");
  if (!args.ok()) return fail(args.error());
  // An absolute part replaces what was gathered before it. If no part is left, join answers "."
  // and resolve the working directory.
  for (const auto& part : *parts)
    if (!part.empty()) base /= part;
  return json(normal(base));
}

constexpr Handler<PathGroup> kPathCommands[] = {
    {"resolve_directory", Runs::off_ui_thread,
     answering<([](const AppHandle& app, plugin_args::Reader& args) -> Result<json> {
       auto directory = args.text("directory");
       auto sub = args.optional_text("path");
       if (!args.ok()) return fail(args.error());
       auto base = resolve_directory(app, *directory);
       if (!base) return fail(base.error());
       // An absolute sub path replaces the base directory altogether.
       return json(normal(sub ? *base / *sub : *base));
     })>},
    {"basename", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) -> Result<json> {
       auto p = one_path(args);
       auto ext = args.optional_text("ext");
       if (!args.ok()) return fail(args.error());
       // Normalised first, since "/home/ada/" would otherwise have an empty file name.
       auto name = fs::path(normal(*p)).filename().string();
       if (name.empty() || name == "." || name == ".." || name == "/") return fail("Could not get basename");
       // The ending goes only if something remains: ".txt" with ext ".txt" stays whole.
       if (ext && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
       return json(name);
     })>},
    {"dirname", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) -> Result<json> {
       auto p = one_path(args);
       if (!args.ok()) return fail(args.error());
       auto n = fs::path(normal(*p));
       // The root counts as its own parent, so it needs the second test. A bare "notes.txt" has no
       // parent and fails the first.
       if (!n.has_parent_path() || n == n.root_path()) return fail("Could not get directory name");
       return json(normal(n.parent_path()));
     })>},
    {"extname", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) -> Result<json> {
       auto p = one_path(args);
       if (!args.ok()) return fail(args.error());
       auto ext = fs::path(normal(*p)).extension().string();
       // The extension includes its dot, so a name ending in a bare dot gives one character and is
       // refused; "archive.tar.gz" gives ".gz" and answers "gz".
       if (ext.size() < 2) return fail("Could not get extension");
       return json(ext.substr(1));
     })>},
    {"is_absolute", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) -> Result<json> {
       auto p = one_path(args);
       if (!args.ok()) return fail(args.error());
       return json(p->is_absolute());
     })>},
    {"normalize", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) -> Result<json> {
       auto p = one_path(args);
       if (!args.ok()) return fail(args.error());
       return json(normal(*p));
     })>},
    {"join", Runs::off_ui_thread,
     answering<([](const AppHandle&, plugin_args::Reader& args) { return joined(args, {}); })>},
    {"resolve", Runs::off_ui_thread, answering<([](const AppHandle&, plugin_args::Reader& args) {
       // With an error code a lost working directory does not throw. The base is then empty and
       // relative parts stay relative.
       std::error_code ec;
       return joined(args, fs::current_path(ec));
     })>},
};

class PathGroup : public Plugin {
 public:
  std::string name() const override { return "path"; }
  std::optional<Command> command(std::string_view command) override {
    return find_handler(kPathCommands, *this, command);
  }
};

}  // namespace

std::unique_ptr<Plugin> path_group() { return std::make_unique<PathGroup>(); }

}  // namespace shell::core
