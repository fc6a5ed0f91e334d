#pragma once
#include <memory>

#include "shell/plugin.hpp"

namespace passkeys {
// Platform passkeys: on this platform the options are checked, then refused.
std::unique_ptr<shell::Plugin> init();
}  // namespace passkeys
