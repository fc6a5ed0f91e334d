#pragma once
#include <memory>
#include <string>
#include <vector>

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
  // Called on the UI thread for an allowed call. Return false when the command is
  // unknown (the shell then answers "Command {} not found"). Long work goes to the run time.
  virtual bool on_invoke(AppHandle& app, Invoke& invoke) {
    (void)app;
    (void)invoke;
    return false;
  }
  // Script injected into every page before its own scripts.
  virtual std::string page_script() const { return {}; }
  // After the event loop is ready and the configured windows exist.
  virtual void on_ready(AppHandle& app) { (void)app; }
};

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
