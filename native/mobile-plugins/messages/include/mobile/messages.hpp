#pragma once
#include <memory>

#include "shell/plugin.hpp"

namespace messages {
// Message composer on this platform: open_message_compose reads its arguments and answers null.
std::unique_ptr<shell::Plugin> init();
}  // namespace messages
