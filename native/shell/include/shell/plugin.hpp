#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/args.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

class AppHandle;

// A service the page reaches as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once while the application is built, in store order. `config` is the
  // plug-in's entry of the configuration's plug-in map (null when absent).
  virtual Status initialize(AppHandle& app, const json& config) {
    (void)app;
    (void)config;
    return {};
  }
  // Called on the UI thread for an allowed call of `command` (the part after "|",
  // split once by the shell). Return false when the command is unknown (the shell
  // then answers "Command {} not found"). Long work goes to the run time.
  virtual bool on_invoke(AppHandle& app, std::string_view command, Invoke& call) {
    (void)app;
    (void)command;
    (void)call;
    return false;
  }
  // Script injected into every page before its own scripts.
  virtual std::string page_script() const { return {}; }
  // After the event loop is ready and the configured windows exist.
  virtual void on_ready(AppHandle& app) { (void)app; }
};

// One entry of a plug-in's command table: a name, matched whole and byte for byte,
// and the handler that answers the call (now or from the run time). The handler
// reads the call's arguments through `args`, made for its command.
template <class P>
struct Handler {
  std::string_view name;
  void (*run)(P& plugin, AppHandle& app, Invoke& call, plugin_args::Reader& args);
};

// True when `table` has an entry named `command`.
template <class P, std::size_t N>
bool has_handler(const Handler<P> (&table)[N], std::string_view command) {
  for (const auto& entry : table)
    if (entry.name == command) return true;
  return false;
}

// Runs the handler of `command` from `table`; false when no entry has that name.
template <class P, std::size_t N>
bool run_handler(const Handler<P> (&table)[N], P& plugin, AppHandle& app, std::string_view command, Invoke& call) {
  for (const auto& entry : table) {
    if (entry.name != command) continue;
    plugin_args::Reader args(call.message.args, entry.name);
    entry.run(plugin, app, call, args);
    return true;
  }
  return false;
}

// Ordered store: registering a key again removes the earlier plug-in, then appends.
class PluginStore {
 public:
  void add(std::unique_ptr<Plugin> plugin);
  Plugin* find(std::string_view name) const;
  std::vector<std::string> names() const;
  std::vector<std::unique_ptr<Plugin>>& items() { return plugins_; }
  std::size_t size() const { return plugins_.size(); }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace shell
