#pragma once
#include "handlers.hpp"
#include "shell/app.hpp"

namespace orva {
// The setup hook: completes the native side once the event loop and window "main" exist.
shell::Status setup_app(shell::AppHandle& app);

// The application menu bar: "Orva", "Navigate", "Edit" and "Window".
shell::Result<std::shared_ptr<shell::menu::Menu>> build_app_menu();

// The tray picture decoded to RGBA.
shell::Result<shell::tray::Image> decode_tray_picture();
}  // namespace orva
