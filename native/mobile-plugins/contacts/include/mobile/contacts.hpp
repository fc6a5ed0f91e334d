#pragma once
#include <memory>

#include "shell/plugin.hpp"

namespace contacts {
// Address book on this platform: search_contacts answers [], request_contacts_permission false.
std::unique_ptr<shell::Plugin> init();
}  // namespace contacts
