/*
 * Gives a message's bare command name, or its whole text when parsing fails.
 */
#pragma once
#include <string>

#include "shell/ipc.hpp"

namespace shell::core {
inline std::string command_of(const InvokeMessage& m) {
  auto parsed = parse_plugin_command(m.command);
  return parsed ? parsed->command : m.command;
}
}  // namespace shell::core
