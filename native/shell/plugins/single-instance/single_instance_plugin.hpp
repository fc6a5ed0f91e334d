#pragma once
#include <functional>

#include "shell/plugin.hpp"

namespace shell::plugins {

// Claims a session-bus name derived from the identifier. A second start hands
// its arguments and working directory to the first and ends with status 0.
class SingleInstancePlugin : public Plugin {
 public:
  using Callback = std::function<void(AppHandle&, const std::vector<std::string>& argv, const std::string& cwd)>;
  explicit SingleInstancePlugin(Callback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  Status initialize(AppHandle& app, const json& config) override;

  static std::string bus_name(const std::string& identifier);
  static std::string object_path(const std::string& identifier);

 private:
  Callback callback_;
};

}  // namespace shell::plugins
