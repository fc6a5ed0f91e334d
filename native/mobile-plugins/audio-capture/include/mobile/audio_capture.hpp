#pragma once
#include <memory>

#include "shell/plugin.hpp"

namespace audio_capture {
// The device capture service; on the desktop the program's meeting commands do the work.
std::unique_ptr<shell::Plugin> init();
}  // namespace audio_capture
