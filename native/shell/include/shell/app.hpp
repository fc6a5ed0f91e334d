#pragma once
// Application builder, event loop and the handle every part of the program uses.
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/context.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/plugin.hpp"
#include "shell/result.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct AppState;  // shared internals
class SerialQueue;
class AppHandle;

struct Event {
  std::string name;
  std::uint64_t id = 0;
  json payload;  // null when none
};

// Letters, digits and "-", "/", ":", "_" only; not empty.
bool valid_event_name(std::string_view name);

// A window and its web view. Methods may be called from any thread: those that
// touch GTK run on the UI thread (posted when called elsewhere).
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual bool is_visible() const = 0;  // answers from any thread without waiting on GTK
  virtual void eval(std::string script) = 0;
  // UI thread only.
  virtual GtkWindow* gtk_window() const = 0;
  virtual WebKitWebView* webview() const = 0;
};

struct Paths {
  std::filesystem::path app_data_dir;
  std::filesystem::path app_config_dir;
  std::filesystem::path app_cache_dir;
  std::filesystem::path app_log_dir;
};
// Per-user directories named after the identifier (XDG base directories).
Paths paths_for(const std::string& identifier);
// The running program's file, read once from /proc/self/exe: after an update has
// replaced that file the link reads "... (deleted)", which is cut off. Empty when unknown.
const std::filesystem::path& program_path();

// The program's own commands (bare names, no grants checked): the command of a name, or nullopt.
using CommandTable = std::function<std::optional<Command>(std::string_view name)>;
using MenuHandler = std::function<void(AppHandle&, const std::string& item_id)>;
using SetupHook = std::function<Status(AppHandle&)>;
using EventHandler = std::function<void(const Event&)>;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  const Context& context() const;
  const Paths& paths() const;

  // Events: emit from any thread; reaches every window's listeners and native listeners.
  Status emit(std::string_view event, json payload = nullptr) const;
  Status emit_to(std::string_view window_label, std::string_view event, json payload = nullptr) const;
  // Native listener; runs on the run time. Returns its id.
  std::uint64_t listen(std::string event, EventHandler handler) const;
  void unlisten(std::uint64_t id) const;

  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  template <class T>
  void manage(std::shared_ptr<T> value) const {
    manage_any(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto any = state_any(std::type_index(typeid(T)));
    return any ? std::static_pointer_cast<T>(any) : nullptr;
  }
  // A plug-in's state of type T, made on first use; two threads racing here get the same one.
  template <class T>
  std::shared_ptr<T> state_or_make() const {
    if (auto s = state<T>()) return s;
    manage(std::make_shared<T>());
    return state<T>();
  }

  // Page-side channel named by an argument ("__CHANNEL__:<id>") of this call.
  std::optional<Channel> channel_from_arg(const InvokeMessage& call, const json& value) const;

  // Objects the page holds by number (rid) until "plugin:resources|close". The page
  // names the rid, so a lookup of another type than was stored finds nothing.
  template <class T>
  std::uint32_t add_resource(std::shared_ptr<T> resource) const {
    return add_resource_any(std::type_index(typeid(T)), std::move(resource));
  }
  template <class T>
  std::shared_ptr<T> resource(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(resource_any(rid, std::type_index(typeid(T))));
  }
  bool close_resource(std::uint32_t rid) const;

  Plugin* plugin(std::string_view name) const;  // ordered services first, then core groups
  // Registers a plug-in while the program runs (initialised at once).
  Status register_plugin(std::unique_ptr<Plugin> plugin) const;
  template <class P>
  P* plugin_as(std::string_view name) const {
    return dynamic_cast<P*>(plugin(name));
  }

  // Hands a menu item's activation to the application-wide menu handler.
  void dispatch_menu_event(const std::string& item_id) const;
  // Runs a page call through the authority to its handler, on the thread the handler
  // declares (called on the UI thread; the call is answered there or later).
  void handle_invoke(Invoke invoke) const;
  // The calls of one message, in order, each as handle_invoke would run it.
  void handle_invokes(std::vector<Invoke> calls) const;

  // Ends the process at once with `code`.
  [[noreturn]] void exit(int code) const;

  const std::vector<std::string>& args() const;
  std::shared_ptr<AppState> raw() const { return state_; }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  // The last command found by name, for the next call of the same message.
  struct FoundCommand {
    std::string name;
    std::optional<Command> command;
  };
  std::optional<Command> find_command(Invoke& invoke, FoundCommand* last = nullptr) const;
  void run_command(Command command, Invoke invoke) const;
  struct LaneRun;
  void post_run(LaneRun& run) const;
  std::shared_ptr<SerialQueue> lane_of(const std::string& window, std::string_view target, Runtime* first_choice) const;
  void manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::uint32_t add_resource_any(std::type_index type, std::shared_ptr<void> resource) const;
  std::shared_ptr<void> resource_any(std::uint32_t rid, std::type_index type) const;
  std::shared_ptr<AppState> state_;
};

class App;

class Builder {
 public:
  Builder();
  // One of the ordered plug-in services (a second registration of a key replaces the first).
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // The shell's own command groups (app, path, window...), kept apart from the ordered list.
  Builder& core_plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    managed_.emplace_back(std::type_index(typeid(T)), std::move(value));
    return *this;
  }
  Builder& on_menu_event(MenuHandler handler);
  Builder& setup(SetupHook hook);
  Builder& commands(CommandTable table);
  Builder& args(std::vector<std::string> argv);

  const PluginStore& plugins() const { return plugins_; }

  // Initialises the plug-ins in store order; the first failure stops the build.
  Result<App> build(Context context);

 private:
  friend class App;
  PluginStore plugins_;
  PluginStore core_plugins_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed_;
  MenuHandler menu_handler_;
  SetupHook setup_;
  CommandTable own_commands_;
  std::vector<std::string> args_;
};

class App {
 public:
  AppHandle handle() const { return AppHandle(state_); }
  // Creates the configured windows, runs the setup hook, then the GTK loop. Never returns.
  [[noreturn]] void run();

 private:
  friend class Builder;
  std::shared_ptr<AppState> state_;
};

}  // namespace shell
