#pragma once
#include "shell/log.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

// Standard output plus one file "<product>.log" in the log directory.
class LogPlugin : public Plugin {
 public:
  explicit LogPlugin(log::Level max_level) : max_level_(max_level) {}
  std::string name() const override { return "log"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;

 private:
  log::Level max_level_;
};

}  // namespace shell::plugins
