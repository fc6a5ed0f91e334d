#pragma once
#include <memory>

#include "shell/plugin.hpp"

namespace healthkit {
// Health records on this platform: query_health_data answers [], request_health_authorization false.
std::unique_ptr<shell::Plugin> init();
}  // namespace healthkit
