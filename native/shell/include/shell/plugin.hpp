#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/args.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

class AppHandle;
class Runtime;

// Where a command's handler runs. The shell's dispatch reads it and runs the handler
// there, and nothing else decides: on the UI thread only what touches GTK or WebKit
// objects, everything else on the run time.
enum class Runs { on_ui_thread, off_ui_thread };

// A command as the dispatch finds it by name: where it runs and its handler, which
// reads the call's arguments and answers it (at once or later).
struct Command {
  Runs runs = Runs::off_ui_thread;
  std::function<void(AppHandle& app, Invoke& call)> run;
  // Off the UI thread: a run time of the plug-in's own whose idle worker the call's lane takes
  // first, so that what the handler hands on to it goes on on the same thread (else the shell's).
  Runtime* lane_first_choice = nullptr;
};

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
  // The command named `command` (the part after "|", split once by the shell), or
  // nullopt when the plug-in has none (the shell then answers "Command {} not found").
  virtual std::optional<Command> command(std::string_view command) {
    (void)command;
    return std::nullopt;
  }
  // Runs `command` on the calling thread, wherever it is declared to run (tests);
  // false when the plug-in has no such command.
  bool invoke_here(AppHandle& app, std::string_view command, Invoke& call) {
    auto found = this->command(command);
    if (!found) return false;
    found->run(app, call);
    return true;
  }
  // Script injected into every page before its own scripts.
  virtual std::string page_script() const { return {}; }
  // After the event loop is ready and the configured windows exist.
  virtual void on_ready(AppHandle& app) { (void)app; }
};

// One entry of a command table: a name, matched whole and byte for byte, where its
// handler runs, and the handler. The handler reads the call's arguments through
// `args`, made for its command.
template <class P>
struct Handler {
  std::string_view name;
  Runs runs;
  void (*run)(P& plugin, AppHandle& app, Invoke& call, plugin_args::Reader& args);
};

// The entry of `table` named `command`, bound to `plugin`; nullopt when none has that name.
// `table` and `plugin` outlive the command (tables are static, plug-ins live as long as the app).
template <class P, std::size_t N>
std::optional<Command> find_handler(const Handler<P> (&table)[N], P& plugin, std::string_view command) {
  for (const auto& entry : table) {
    if (entry.name != command) continue;
    return Command{entry.runs, [&plugin, &entry](AppHandle& app, Invoke& call) {
                     plugin_args::Reader args(call.message.args, entry.name);
                     entry.run(plugin, app, call, args);
                   }};
  }
  return std::nullopt;
}

// A command that answers every call with `text`: a known command of a plug-in that cannot serve.
inline Command refusing(std::string text) {
  return Command{Runs::off_ui_thread,
                 [text = std::move(text)](AppHandle&, Invoke& call) { call.resolver.reject(text); }};
}

// True when `table` has an entry named `command`.
template <class P, std::size_t N>
bool has_handler(const Handler<P> (&table)[N], std::string_view command) {
  for (const auto& entry : table)
    if (entry.name == command) return true;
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
