#include "setup.hpp"

#include "shell/runtime.hpp"

namespace orva {

shell::Status setup_app(shell::AppHandle& app) {
  if (auto main = app.get_window("main")) main->maximize();
  app.listen("app-ready", [app](const shell::Event&) {
    shell::post_main([app] {
      if (auto main = app.get_window("main")) {
        main->show();
        main->set_focus();
      }
    });
  });
  return {};
}

void handle_app_menu_event(shell::AppHandle&, const std::string&) {}

}  // namespace orva
