#pragma once
#include "shell/app.hpp"

namespace orva {
shell::Status setup_app(shell::AppHandle& app);
void handle_app_menu_event(shell::AppHandle& app, const std::string& item_id);
}  // namespace orva
