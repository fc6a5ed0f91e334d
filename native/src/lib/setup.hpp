#pragma once
#include "handlers.hpp"
#include "shell/app.hpp"

namespace orva {
// The setup hook: completes the native side once the event loop and window "main" exist.
shell::Status setup_app(shell::AppHandle& app);

// The tray picture decoded to RGBA.
shell::Result<shell::tray::Image> decode_tray_picture();
}  // namespace orva
