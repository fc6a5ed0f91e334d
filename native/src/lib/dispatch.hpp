#pragma once
#include "shell/app.hpp"

namespace orva {
// The program's own commands, matched by exact name. Returns false for any other name.
bool dispatch_command(shell::AppHandle& app, shell::Invoke& call);
}  // namespace orva
