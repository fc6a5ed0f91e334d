#include "shell/app.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "app_state.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"
#include "window_impl.hpp"

namespace shell {

// ---- AppHandle ----

const Context& AppHandle::context() const { return state_->context; }
const Paths& AppHandle::paths() const { return state_->paths; }
const std::vector<std::string>& AppHandle::args() const { return state_->args; }

static std::shared_ptr<WindowImpl> window_of(AppState& st, std::string_view label) {
  std::lock_guard lock(st.mutex);
  auto it = st.windows.find(label);
  return it == st.windows.end() ? nullptr : it->second;
}

static Status emit_impl(AppState& st, std::string_view window, std::string_view event, json payload) {
  // Most emits reach one window: look it up once, not per listener.
  std::string last_label;
  std::shared_ptr<WindowImpl> last;
  return st.events.emit(window, event, std::move(payload), [&](const PageListener& listener, std::string_view record) {
    if (!last || listener.window != last_label) {
      last = window_of(st, listener.window);
      last_label = listener.window;
    }
    if (last) last->deliver(listener.callback, record, listener.document);
  });
}

Status AppHandle::emit(std::string_view event, json payload) const {
  return emit_impl(*state_, {}, event, std::move(payload));
}

Status AppHandle::emit_to(std::string_view label, std::string_view event, json payload) const {
  return emit_impl(*state_, label, event, std::move(payload));
}

std::uint64_t AppHandle::listen(std::string event, EventHandler handler) const {
  return state_->events.listen(std::move(event), std::move(handler));
}

void AppHandle::unlisten(std::uint64_t id) const { state_->events.unlisten(id); }

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const { return window_of(*state_, label); }

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [_, w] : state_->windows) out.push_back(w);
  return out;
}

void AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(state_->mutex);
  state_->managed.try_emplace(type, std::move(value));  // the first registration of a type stays
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->managed.find(type);
  return it == state_->managed.end() ? nullptr : it->second;
}

std::uint32_t AppHandle::add_resource_any(std::type_index type, std::shared_ptr<void> resource) const {
  std::lock_guard lock(state_->mutex);
  auto rid = state_->next_rid++;
  state_->resources.insert_or_assign(rid, AppState::Resource{type, std::move(resource)});
  return rid;
}

std::shared_ptr<void> AppHandle::resource_any(std::uint32_t rid, std::type_index type) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->resources.find(rid);
  if (it == state_->resources.end() || it->second.type != type) return nullptr;
  return it->second.value;
}

bool AppHandle::close_resource(std::uint32_t rid) const {
  std::lock_guard lock(state_->mutex);
  return state_->resources.erase(rid) > 0;
}

Plugin* AppHandle::plugin(std::string_view name) const {
  if (auto* p = state_->plugins.find(name)) return p;
  return state_->core_plugins.find(name);
}

Status AppHandle::register_plugin(std::unique_ptr<Plugin> plugin) const {
  auto name = plugin->name();
  json config = nullptr;
  if (auto it = state_->context.config.plugins.find(name); it != state_->context.config.plugins.end())
    config = it->second;
  AppHandle self = *this;
  if (auto st = plugin->initialize(self, config); !st) return st;
  state_->plugins.add(std::move(plugin));
  return {};
}

void document_committed(AppState& st, const std::string& label) {
  // The count first: from here on nothing for the old page is queued, whoever still holds it.
  if (auto w = window_of(st, label)) w->new_document();
  st.events.forget_window(label);
}

std::uint64_t document_of(AppState& st, const std::string& label) {
  auto w = window_of(st, label);
  return w ? w->document() : 0;
}

std::optional<Channel> AppHandle::channel_from_arg(const InvokeMessage& call, const json& value) const {
  auto weak = std::weak_ptr<AppState>(state_);
  std::string label = call.window;
  // The page that made the channel holds its callback id; a later page reuses the numbers.
  const std::uint64_t document = call.document;
  return Channel::from_arg(value, [weak, label, document](std::uint64_t id, json message) {
    auto st = weak.lock();
    auto window = st ? window_of(*st, label) : nullptr;
    if (!window) return;
    // Text that is not UTF-8 must not throw on the way to the page.
    std::string text;
    append_page_json(text, message);
    window->deliver(id, text, document);
  });
}

void AppHandle::dispatch_menu_event(const std::string& item_id) const {
  if (!state_->menu_handler) return;
  AppHandle self = *this;
  state_->menu_handler(self, item_id);
}

void AppHandle::handle_invoke(Invoke invoke) const {
  // No exception may leave a WebKit callback: a handler that throws answers its call with the text.
  CallScope scope(invoke.resolver);
  std::optional<Command> command;
  if (!run_guarded([&] { command = find_command(invoke); }, invoke.resolver, invoke.message.command.c_str())) return;
  if (command) run_command(std::move(*command), std::move(invoke));
}

std::optional<Command> AppHandle::find_command(Invoke& invoke, FoundCommand* last) const {
  const auto& msg = invoke.message;
  std::string refusal;
  // The same command as the call before it in one message: the same handler, found once.
  const bool found_before = last && last->command && last->name == msg.command;
  if (!msg.local) {
    // Only the program's own pages may reach any command.
    refusal = fmt::format("Command {} not allowed by ACL", msg.command);
  } else if (auto pc = parse_plugin_command(msg.command)) {
    Plugin* p = found_before ? nullptr : plugin(pc->plugin);
    if (!found_before && !p) {
      refusal = fmt::format("plugin {} not found", pc->plugin);
    } else if (auto ok = state_->context.authority.check(msg.command, msg.window, msg.webview, msg.local); !ok) {
      refusal = ok.error();
    } else if (found_before) {
      return last->command;
    } else if (auto found = p->command(pc->command)) {
      if (last) *last = {msg.command, found};
      return found;
    }
  } else if (!msg.command.starts_with("plugin:") && state_->own_commands) {
    if (found_before) return last->command;
    if (auto found = state_->own_commands(msg.command)) {
      if (last) *last = {msg.command, found};
      return found;
    }
  }
  invoke.resolver.reject(refusal.empty() ? fmt::format("Command {} not found", msg.command) : std::move(refusal));
  return std::nullopt;
}

namespace {

// Arguments left as text, parsed into the call; false when they are not one JSON value.
bool read_pending_args(Invoke& invoke) {
  auto& pending = invoke.pending_args;
  if (!pending) return true;
  json args = parse_outside_json(pending->text, pending->max_depth);
  pending.reset();
  if (args.is_discarded()) return false;
  invoke.message.args = args.is_object() ? std::move(args) : json::object();
  return true;
}

// A call's handler where it runs: arguments left as text are parsed there first.
void run_call(AppHandle app, const std::function<void(AppHandle&, Invoke&)>& run, Invoke& invoke) {
  if (!read_pending_args(invoke)) return invoke.resolver.reject("invalid message");
  run(app, invoke);
}

// The part of a command's name that picks its lane: the plug-in, or the own command itself.
std::string_view lane_target(std::string_view command) { return command.substr(0, command.find('|')); }

}  // namespace

std::shared_ptr<SerialQueue> AppHandle::lane_of(const std::string& window, std::string_view target,
                                                Runtime* first_choice) const {
  std::lock_guard lock(state_->mutex);
  auto by_window = state_->lanes.find(window);
  if (by_window == state_->lanes.end()) by_window = state_->lanes.emplace(window, decltype(by_window->second){}).first;
  auto& lanes = by_window->second;
  auto it = lanes.find(target);
  if (it == lanes.end())
    it = lanes.emplace(std::string(target), std::make_shared<SerialQueue>(runtime(), first_choice)).first;
  return it->second;
}

// The one place that decides where a handler runs: where it declares. Off the UI thread a
// call waits in its window's lane for its target (a plug-in, or one own command), so that a
// page's calls to one plug-in start in the order they came, as they did on the UI thread.
void AppHandle::run_command(Command command, Invoke invoke) const {
  const Resolver call = invoke.resolver;
  const std::string name = invoke.message.command;
  const std::string window = invoke.message.window;
  auto task = [app = *this, run = std::move(command.run), invoke = std::move(invoke)]() mutable {
    // The lane's later calls start after this one has: they need not wait for its end.
    SerialQueue::release_order();
    run_call(app, run, invoke);
  };
  if (command.runs == Runs::on_ui_thread) {
    if (!on_main_thread()) return post_main(std::move(task));
    run_guarded(task, call, name.c_str());
    return;
  }
  auto lane = lane_of(window, lane_target(name), command.lane_first_choice);
  if (!lane->post(std::move(task), Runtime::kMaxQueuedTasks)) call.reject(Runtime::kBusyText);
}

// Calls of one message that follow each other to one lane: they go there as one task, of at
// most kCalls, so that the lane starts on the first ones while the rest are still being read.
namespace {
struct LaneCall {
  std::function<void(AppHandle&, Invoke&)> run;
  Invoke invoke;
};
}  // namespace

struct AppHandle::LaneRun {
  static constexpr std::size_t kCalls = 256;
  std::string window;
  std::string target;
  Runtime* first_choice = nullptr;
  std::vector<LaneCall> calls;
};

namespace {

// A run's calls whose arguments are still text get them read ahead of the lane by another worker
// when there is much to read: reading needs no order. Whichever comes to a call first reads it;
// the lane waits only for a call the reader has in hand.
class RunCalls {
 public:
  using Call = LaneCall;
  explicit RunCalls(std::vector<Call> calls)
      : calls_(std::move(calls)), states_(std::make_unique<std::atomic<std::uint8_t>[]>(calls_.size())) {}
  std::vector<Call>& calls() { return calls_; }
  // Whether reading ahead is worth a worker of its own: small arguments are read in a fraction
  // of what waking another thread costs (and, where cores are few, take the lane's core).
  bool worth_reading_ahead() const {
    std::size_t calls = 0, bytes = 0;
    for (const auto& c : calls_)
      if (c.invoke.pending_args) ++calls, bytes += c.invoke.pending_args->text.size();
    return calls > 1 && bytes >= kReadAheadBytes;
  }
  // The reader's pass over every call not yet taken.
  void read_ahead() {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (!take(i)) continue;
      bool ok = false;
      run_guarded([&] { ok = read_pending_args(calls_[i].invoke); }, std::nullopt, "reading a call's arguments");
      states_[i].store(ok ? kRead : kInvalid, std::memory_order_release);
    }
  }
  // The lane's: whether call `i`'s arguments could be read, read here unless the reader has.
  bool readable(std::size_t i) {
    if (take(i)) return read_pending_args(calls_[i].invoke);
    std::uint8_t state;
    while ((state = states_[i].load(std::memory_order_acquire)) == kReading) std::this_thread::yield();
    return state == kRead;
  }

 private:
  static constexpr std::size_t kReadAheadBytes = 16 << 10;
  enum : std::uint8_t { kFree, kReading, kRead, kInvalid };
  bool take(std::size_t i) {
    std::uint8_t free = kFree;
    return states_[i].compare_exchange_strong(free, kReading, std::memory_order_acq_rel);
  }
  std::vector<Call> calls_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
};

}  // namespace

void AppHandle::post_run(LaneRun& run) const {
  if (run.calls.empty()) return;
  auto calls = std::make_shared<RunCalls>(std::move(run.calls));
  run.calls.clear();
  auto lane = lane_of(run.window, run.target, run.first_choice);
  // Each call works for itself: what it spawns carries it, and a handler that throws answers it.
  auto task = [app = *this, calls] {
    auto& list = calls->calls();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool readable = calls->readable(i);
      Invoke invoke = std::move(list[i].invoke);
      auto handler = std::move(list[i].run);
      CallScope scope(invoke.resolver);
      if (i + 1 == list.size()) SerialQueue::release_order();  // as for a lone call, once the last starts
      run_guarded(
          [&] {
            if (!readable) return invoke.resolver.reject("invalid message");
            AppHandle self = app;
            handler(self, invoke);
          },
          scope.call(), invoke.message.command.c_str());
    }
  };
  const std::size_t count = calls->calls().size();
  if (lane->post(std::move(task), Runtime::kMaxQueuedTasks, count)) {
    if (calls->worth_reading_ahead()) runtime().spawn_native([calls] { calls->read_ahead(); });
    return;
  }
  // Too many wait for all of them: as many as fit go one by one, the others are told.
  for (auto& c : calls->calls()) {
    CallScope scope(c.invoke.resolver);
    run_command(Command{Runs::off_ui_thread, std::move(c.run), run.first_choice}, std::move(c.invoke));
  }
}

void AppHandle::handle_invokes(std::vector<Invoke> calls) const {
  FoundCommand last;
  LaneRun run;
  for (auto& invoke : calls) {
    std::optional<Command> command;
    {
      CallScope scope(invoke.resolver);
      if (!run_guarded([&] { command = find_command(invoke, &last); }, invoke.resolver, invoke.message.command.c_str()))
        continue;
    }
    if (!command) continue;
    const auto target = lane_target(invoke.message.command);
    // A call on the UI thread, or one for another lane, comes after the calls before it have gone.
    if (command->runs == Runs::on_ui_thread || run.window != invoke.message.window || run.target != target) {
      post_run(run);
      if (command->runs == Runs::on_ui_thread) {
        CallScope scope(invoke.resolver);
        run_command(std::move(*command), std::move(invoke));
        continue;
      }
      run.window = invoke.message.window;
      run.target = std::string(target);
      run.first_choice = command->lane_first_choice;
    }
    run.calls.push_back({std::move(command->run), std::move(invoke)});
    if (run.calls.size() == LaneRun::kCalls) post_run(run);
  }
  post_run(run);
}

void AppHandle::exit(int code) const {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// ---- Builder ----

Builder::Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.add(std::move(plugin));
  return *this;
}
Builder& Builder::core_plugin(std::unique_ptr<Plugin> plugin) {
  core_plugins_.add(std::move(plugin));
  return *this;
}
Builder& Builder::on_menu_event(MenuHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::commands(CommandTable table) {
  own_commands_ = std::move(table);
  return *this;
}
Builder& Builder::args(std::vector<std::string> argv) {
  args_ = std::move(argv);
  return *this;
}

static std::string random_key() {
  std::random_device rd;
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(digits[rd() % 16]);
  return key;
}

Result<App> Builder::build(Context context) {
  auto st = std::make_shared<AppState>();
  st->paths = paths_for(context.config.identifier);
  st->context = std::move(context);
  st->menu_handler = std::move(menu_handler_);
  st->setup = std::move(setup_);
  st->own_commands = std::move(own_commands_);
  st->args = std::move(args_);
  st->bridge_key = random_key();
  for (auto& [type, value] : managed_) st->managed.try_emplace(type, std::move(value));
  managed_.clear();
  core_plugins_.add(make_event_plugin());

  AppHandle handle(st);
  // Initialise in store order; the first failure stops the build.
  auto init_all = [&](PluginStore& from, PluginStore& into) -> Status {
    for (auto& p : from.items()) {
      json config = nullptr;
      if (auto it = st->context.config.plugins.find(p->name()); it != st->context.config.plugins.end())
        config = it->second;
      if (auto ok = p->initialize(handle, config); !ok) return fail(fmt::format("{}: {}", p->name(), ok.error()));
      into.add(std::move(p));
    }
    from.items().clear();
    return {};
  };
  if (auto ok = init_all(core_plugins_, st->core_plugins); !ok) return std::unexpected(ok.error());
  if (auto ok = init_all(plugins_, st->plugins); !ok) return std::unexpected(ok.error());
  App app;
  app.state_ = st;
  return app;
}

// ---- App ----

void App::run() {
  AppHandle handle(state_);
  auto& st = *state_;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "failed to initialise GTK: no display\n");
    handle.exit(1);
  }
  set_main_thread();

  st.web_context = make_web_context(handle);
  for (const auto& wc : st.context.config.windows) {
    if (!wc.create) continue;
    auto w = create_window(handle, wc);
    std::lock_guard lock(st.mutex);
    st.windows[wc.label] = w;
  }
  for (auto& p : st.core_plugins.items()) p->on_ready(handle);
  for (auto& p : st.plugins.items()) p->on_ready(handle);
  if (st.setup) {
    if (auto ok = st.setup(handle); !ok) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ok.error().c_str());
      handle.exit(1);
    }
  }
  gtk_main();
  handle.exit(0);
}

}  // namespace shell
