#include <cstdlib>

#include "command_name.hpp"
#include "core_plugins.hpp"
#include "shell/app.hpp"

namespace shell::core {

namespace {

class AppGroup : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool on_invoke(AppHandle& app, Invoke& invoke) override {
    const auto command = command_of(invoke.message);
    const auto& r = invoke.resolver;
    const auto& ctx = app.context();
    if (command == "version") return r.resolve(ctx.package.version.to_string()), true;
    if (command == "name") return r.resolve(ctx.package.name), true;
    if (command == "identifier") return r.resolve(ctx.config.identifier), true;
    if (command == "shell_version") return r.resolve(kShellVersion), true;
    if (command == "supports_multiple_windows") return r.resolve(true), true;
    if (command == "bundle_type") {
      // Only an AppImage announces itself; a plain build or a distribution package cannot tell.
      const char* appimage = std::getenv("APPIMAGE");
      return r.resolve(appimage && *appimage ? json("appimage") : json(nullptr)), true;
    }
    // App-level events (such as a back button) do not occur on the desktop: nothing to register.
    if (command == "register_listener" || command == "remove_listener") return r.resolve(nullptr), true;
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> app_group() { return std::make_unique<AppGroup>(); }

}  // namespace shell::core
