/*
 * Answers the page's questions about the program itself, such as its version, identifier and
 * packaging. A command name is looked up in one static table, and the entry found comes back bound
 * to this plug-in for the dispatch to run. The handlers keep no state, read no arguments and
 * answer at once through the call's resolver.
 */
#include <cstdlib>

#include "core_plugins.hpp"
#include "shell/app.hpp"

namespace shell::core {

namespace {

class AppGroup : public Plugin {
 public:
  std::string name() const override { return "app"; }
  std::optional<Command> command(std::string_view command) override {
    // Static because the returned command holds a reference to its table entry and runs after this
    // function has returned.
    static constexpr Handler<AppGroup> commands[] = {
        {"version", Runs::off_ui_thread,
         [](AppGroup&, AppHandle& app, Invoke& call, auto&) {
           call.resolver.resolve(app.context().package.version.to_string());
         }},
        {"name", Runs::off_ui_thread,
         [](AppGroup&, AppHandle& app, Invoke& call, auto&) { call.resolver.resolve(app.context().package.name); }},
        {"identifier", Runs::off_ui_thread,
         [](AppGroup&, AppHandle& app, Invoke& call, auto&) {
           call.resolver.resolve(app.context().config.identifier);
         }},
        {"shell_version", Runs::off_ui_thread,
         [](AppGroup&, AppHandle&, Invoke& call, auto&) { call.resolver.resolve(kShellVersion); }},
        {"supports_multiple_windows", Runs::off_ui_thread,
         [](AppGroup&, AppHandle&, Invoke& call, auto&) { call.resolver.resolve(true); }},
        // Only an AppImage announces itself; a plain build or a distribution package cannot tell.
        {"bundle_type", Runs::off_ui_thread,
         [](AppGroup&, AppHandle&, Invoke& call, auto&) {
           const char* appimage = std::getenv("APPIMAGE");
           // An empty APPIMAGE counts as unset and gives null; both branches are json so that the
           // conditional has one type.
           call.resolver.resolve(appimage && *appimage ? json("appimage") : json(nullptr));
         }},
        // App-level events (such as a back button) do not occur on the desktop: nothing to register.
        {"register_listener", Runs::off_ui_thread,
         [](AppGroup&, AppHandle&, Invoke& call, auto&) { call.resolver.resolve(nullptr); }},
        {"remove_listener", Runs::off_ui_thread,
         [](AppGroup&, AppHandle&, Invoke& call, auto&) { call.resolver.resolve(nullptr); }},
    };
    return find_handler(commands, *this, command);
  }
};

}  // namespace

std::unique_ptr<Plugin> app_group() { return std::make_unique<AppGroup>(); }

}  // namespace shell::core
