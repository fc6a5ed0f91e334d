#pragma once
#include "shell/app.hpp"

namespace orva {
// The program's own commands, matched by exact name: the command, or nullopt for any other name.
std::optional<shell::Command> dispatch_command(std::string_view name);
}  // namespace orva
