#pragma once
// The frame the device plug-ins share: a key and a table of commands matched exactly,
// none of which needs the UI thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"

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

  std::optional<shell::Command> command(std::string_view name) override {
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    return shell::Command{shell::Runs::off_ui_thread, [&fn = it->second](shell::AppHandle& app, shell::Invoke& call) {
                            call.resolver.answer(fn(app, call.message.args));
                          }};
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
