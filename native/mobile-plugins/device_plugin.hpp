#pragma once
// The frame the device plug-ins share: a key, a table of commands matched exactly,
// and each accepted call run as one task on the run time.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"
#include "shell/runtime.hpp"

namespace device_plugin {

using shell::json;
// Reads its arguments from the JSON object, then answers a value or an error text.
using Command = std::function<shell::Result<json>(shell::AppHandle&, const json& args)>;
// Name to command, looked up by the name the shell split off.
using Commands = std::map<std::string, Command, std::less<>>;

class DevicePlugin : public shell::Plugin {
 public:
  DevicePlugin(std::string key, Commands commands) : key_(std::move(key)), commands_(std::move(commands)) {}

  std::string name() const override { return key_; }

  bool on_invoke(shell::AppHandle& app, std::string_view command, shell::Invoke& invoke) override {
    auto it = commands_.find(command);
    if (it == commands_.end()) return false;
    shell::runtime().spawn([fn = it->second, app, args = invoke.message.args, resolver = invoke.resolver]() mutable {
      auto result = fn(app, args);
      result ? resolver.resolve(std::move(*result)) : resolver.reject(result.error());
    });
    return true;
  }

  std::vector<std::string> command_names() const {
    std::vector<std::string> names;
    for (const auto& [n, _] : commands_) names.push_back(n);
    return names;
  }

 private:
  std::string key_;
  Commands commands_;
};

}  // namespace device_plugin
