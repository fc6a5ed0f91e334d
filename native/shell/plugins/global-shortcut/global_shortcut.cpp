#include "global_shortcut.hpp"

#include <fmt/format.h>
#include <gdk/gdk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/accelerator.hpp"
#include "shell/args.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace shell::plugins {

Result<Shortcut> parse_shortcut(std::string_view text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::unexpected(acc.error());
  Shortcut s;
  s.mods = acc->mods;
  s.key = acc->key;
  s.text = std::string(text);
  s.id = (s.mods & 0xffff0000u) ^ (s.mods << 16) ^ s.key;
  return s;
}

namespace {

constexpr std::uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kRelevantMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

std::uint16_t x_mods(unsigned gdk_mods) {
  std::uint16_t m = 0;
  if (gdk_mods & GDK_SHIFT_MASK) m |= XCB_MOD_MASK_SHIFT;
  if (gdk_mods & GDK_CONTROL_MASK) m |= XCB_MOD_MASK_CONTROL;
  if (gdk_mods & GDK_MOD1_MASK) m |= XCB_MOD_MASK_1;
  if (gdk_mods & GDK_SUPER_MASK) m |= XCB_MOD_MASK_4;
  return m;
}

}  // namespace

struct GlobalShortcutPlugin::Worker {
  struct Registration {
    Shortcut shortcut;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t mods = 0;
    ShortcutHandler handler;
  };

  AppHandle app;
  std::chrono::milliseconds answer_timeout{0};
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  int wake_fd = -1;
  std::thread thread;

  std::mutex mutex;  // guards queue and registrations
  std::deque<std::function<void()>> queue;
  std::vector<Registration> registrations;

  bool stopping = false;  // X thread only

  // Ends the thread; the X server drops the grabs with the connection.
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      queue.push_back([this] {
        // Released before the connection closes, so the keys are free as soon as this returns.
        std::vector<Registration> all;
        {
          std::lock_guard inner(mutex);
          all.swap(registrations);
        }
        for (auto& r : all) ungrab(r);
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        stopping = true;
      });
    }
    std::uint64_t one = 1;
    (void)!write(wake_fd, &one, sizeof one);
    if (thread.joinable()) thread.join();
    xcb_disconnect(conn);
    close(wake_fd);
  }

  static Result<std::unique_ptr<Worker>> start(AppHandle app, std::chrono::milliseconds answer_timeout) {
    auto w = std::make_unique<Worker>();
    w->app = app;
    w->answer_timeout = answer_timeout;
    int screen_num = 0;
    w->conn = xcb_connect(nullptr, &screen_num);
    if (!w->conn || xcb_connection_has_error(w->conn)) {
      if (w->conn) xcb_disconnect(w->conn);
      const char* display = std::getenv("DISPLAY");
      return fail(fmt::format("cannot connect to the X server (DISPLAY={})", display ? display : ""));
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(w->conn));
    for (int i = 0; i < screen_num && it.rem; ++i) xcb_screen_next(&it);
    if (!it.data) {
      xcb_disconnect(w->conn);
      return fail("the X server has no screen");
    }
    w->root = it.data->root;
    w->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->wake_fd < 0) {
      xcb_disconnect(w->conn);
      return fail("cannot create the shortcut thread's wake-up");
    }
    Worker* raw = w.get();
    w->thread = std::thread([raw] { run_guarded([raw] { raw->loop(); }, std::nullopt, "global shortcut thread"); });
    return w;
  }

  // Runs `fn` on the X thread and waits for its answer, at most `answer_timeout`. A call
  // given up on has no effect: a job still queued is dropped, and one that was running
  // when the caller gave up hands its result to `undo`.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn, std::function<void(const T&)> undo = {}) {
    struct Slot {
      std::mutex mutex;
      std::condition_variable cv;
      enum class State { Queued, Running, Done, Abandoned } state = State::Queued;
      std::optional<Result<T>> answer;
    };
    using State = typename Slot::State;
    auto slot = std::make_shared<Slot>();
    {
      std::lock_guard lock(mutex);
      queue.push_back([slot, fn = std::move(fn), undo = std::move(undo)] {
        {
          std::lock_guard lock(slot->mutex);
          if (slot->state == State::Abandoned) return;
          slot->state = State::Running;
        }
        auto result = fn();
        std::unique_lock lock(slot->mutex);
        if (slot->state == State::Abandoned) {
          lock.unlock();
          if (result && undo) undo(*result);
          return;
        }
        slot->state = State::Done;
        slot->answer = std::move(result);
        slot->cv.notify_all();
      });
    }
    std::uint64_t one = 1;
    (void)!write(wake_fd, &one, sizeof one);
    std::unique_lock lock(slot->mutex);
    if (!slot->cv.wait_for(lock, answer_timeout, [&] { return slot->state == State::Done; })) {
      slot->state = State::Abandoned;
      return fail("the shortcut thread did not answer");
    }
    return std::move(*slot->answer);
  }

  std::vector<xcb_keycode_t> keycodes_for(unsigned keysym) {
    std::vector<xcb_keycode_t> out;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply =
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr);
    if (!reply) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    int per = reply->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      // The first two columns: the key without and with Shift.
      for (int c = 0; c < std::min(per, 2); ++c) {
        if (syms[k * per + c] == keysym) {
          out.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + k));
          break;
        }
      }
    }
    free(reply);
    return out;
  }

  // X thread.
  Status grab(Registration& r) {
    r.keycodes = keycodes_for(r.shortcut.key);
    if (r.keycodes.empty()) return fail(fmt::format("no key of this keyboard gives {}", r.shortcut.text));
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> taken;
    for (auto code : r.keycodes) {
      for (auto lock : kLockMasks) {
        auto cookie =
            xcb_grab_key_checked(conn, 1, root, r.mods | lock, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (auto* err = xcb_request_check(conn, cookie)) {
          int code_num = err->error_code;
          free(err);
          for (auto& [c, m] : taken) xcb_ungrab_key(conn, c, root, m);
          xcb_flush(conn);
          if (code_num == XCB_ACCESS)
            return fail(fmt::format("{} is already taken by another program", r.shortcut.text));
          return fail(fmt::format("the X server refused the key grab of {} (error {})", r.shortcut.text, code_num));
        }
        taken.emplace_back(code, r.mods | lock);
      }
    }
    xcb_flush(conn);
    return {};
  }

  void ungrab(const Registration& r) {
    for (auto code : r.keycodes)
      for (auto lock : kLockMasks) xcb_ungrab_key(conn, code, root, r.mods | lock);
    xcb_flush(conn);
  }

  // A release belongs to the press before it, whatever modifiers are still down
  // (the modifier often goes up first).
  std::optional<std::pair<xcb_keycode_t, std::uint32_t>> held;  // X thread only

  void on_key(const xcb_key_press_event_t* ev, ShortcutState state) {
    auto mods = static_cast<std::uint16_t>(ev->state & kRelevantMods);
    ShortcutHandler handler;
    Shortcut shortcut;
    {
      std::lock_guard lock(mutex);
      for (auto& r : registrations) {
        bool hit = state == ShortcutState::Pressed
                       ? r.mods == mods && std::ranges::find(r.keycodes, ev->detail) != r.keycodes.end()
                       : held && held->first == ev->detail && held->second == r.shortcut.id;
        if (!hit) continue;
        handler = r.handler;
        shortcut = r.shortcut;
        break;
      }
    }
    if (!handler) return;
    if (state == ShortcutState::Pressed)
      held = std::pair(ev->detail, shortcut.id);
    else
      held.reset();
    // A handler that throws costs that press only: the thread goes on reading keys.
    run_guarded([&] { handler(app, shortcut, state); }, std::nullopt, "global shortcut handler");
  }

  void loop() {
    int xfd = xcb_get_file_descriptor(conn);
    for (;;) {
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        std::uint64_t n;
        (void)!read(wake_fd, &n, sizeof n);
      }
      for (;;) {
        std::function<void()> job;
        {
          std::lock_guard lock(mutex);
          if (queue.empty()) break;
          job = std::move(queue.front());
          queue.pop_front();
        }
        run_guarded(job, std::nullopt, "global shortcut job");
      }
      if (stopping) return;
      while (auto* ev = xcb_poll_for_event(conn)) {
        auto type = ev->response_type & 0x7f;
        if (type == XCB_KEY_PRESS)
          on_key(reinterpret_cast<xcb_key_press_event_t*>(ev), ShortcutState::Pressed);
        else if (type == XCB_KEY_RELEASE)
          on_key(reinterpret_cast<xcb_key_press_event_t*>(ev), ShortcutState::Released);
        free(ev);
      }
      if (xcb_connection_has_error(conn)) {
        log::error("shell::global_shortcut", "lost the X connection; global shortcuts stop working");
        return;
      }
    }
  }
};

GlobalShortcutPlugin::GlobalShortcutPlugin(std::chrono::milliseconds answer_timeout)
    : answer_timeout_(answer_timeout) {}
GlobalShortcutPlugin::~GlobalShortcutPlugin() = default;

Status GlobalShortcutPlugin::initialize(AppHandle& app, const json&) {
  app_ = app;
  return {};
}

Status GlobalShortcutPlugin::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  auto shortcut = parse_shortcut(accelerator);
  if (!shortcut) return std::unexpected(shortcut.error());
  // A grab of a plain key (or of Shift and a key) takes that key from every other
  // program, and hands whoever registered it what the user types there.
  const bool function_key = shortcut->key >= GDK_KEY_F1 && shortcut->key <= GDK_KEY_F35;
  if (!function_key && !(shortcut->mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)))
    return fail(
        fmt::format("failed to register the global shortcut {}: a global shortcut needs Ctrl, Alt or Super "
                    "unless its key is a function key",
                    accelerator));
  Worker* w = nullptr;
  {
    std::lock_guard lock(start_mutex_);
    if (!worker_) {
      auto started = Worker::start(app_, answer_timeout_);
      if (!started)
        return fail(fmt::format("failed to register the global shortcut {}: {}", accelerator, started.error()));
      worker_ = std::move(*started);
    }
    w = worker_.get();
  }
  auto result = w->call<bool>(
      [w, s = *shortcut, handler = std::move(handler)]() -> Result<bool> {
        {
          std::lock_guard lock(w->mutex);
          for (auto& r : w->registrations)
            if (r.shortcut.same_keys(s)) return fail(fmt::format("{} is already registered", s.text));
        }
        Worker::Registration r{s, {}, x_mods(s.mods), handler};
        if (auto ok = w->grab(r); !ok) return std::unexpected(ok.error());
        std::lock_guard lock(w->mutex);
        w->registrations.push_back(std::move(r));
        return true;
      },
      [w, s = *shortcut](const bool&) {
        // The caller was told it failed: the grab goes again.
        std::optional<Worker::Registration> gone;
        {
          std::lock_guard lock(w->mutex);
          auto it = std::ranges::find_if(w->registrations, [&](auto& r) { return r.shortcut.same_keys(s); });
          if (it == w->registrations.end()) return;
          gone = std::move(*it);
          w->registrations.erase(it);
        }
        w->ungrab(*gone);
      });
  if (!result) return fail(fmt::format("failed to register the global shortcut {}: {}", accelerator, result.error()));
  return {};
}

Status GlobalShortcutPlugin::unregister_shortcut(std::string_view accelerator) {
  auto shortcut = parse_shortcut(accelerator);
  if (!shortcut) return std::unexpected(shortcut.error());
  Worker* w = nullptr;
  {
    std::lock_guard lock(start_mutex_);
    w = worker_.get();
  }
  if (!w) return {};
  auto result = w->call<bool>([w, s = *shortcut]() -> Result<bool> {
    std::optional<Worker::Registration> gone;
    {
      std::lock_guard lock(w->mutex);
      auto it = std::ranges::find_if(w->registrations, [&](auto& r) { return r.shortcut.same_keys(s); });
      if (it == w->registrations.end()) return false;
      gone = std::move(*it);
      w->registrations.erase(it);
    }
    w->ungrab(*gone);
    return true;
  });
  if (!result) return std::unexpected(result.error());
  return {};
}

bool GlobalShortcutPlugin::is_registered(std::string_view accelerator) const {
  auto shortcut = parse_shortcut(accelerator);
  Worker* w = nullptr;
  {
    std::lock_guard lock(start_mutex_);
    w = worker_.get();
  }
  if (!shortcut || !w) return false;
  std::lock_guard lock(w->mutex);
  for (auto& r : w->registrations)
    if (r.shortcut.same_keys(*shortcut)) return true;
  return false;
}

std::optional<Command> GlobalShortcutPlugin::command(std::string_view command) {
  static constexpr Handler<GlobalShortcutPlugin> commands[] = {
      {"is_registered", Runs::off_ui_thread,
       [](GlobalShortcutPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto text = args.text("shortcut");
         if (!args.ok()) return call.resolver.reject(args.error());
         call.resolver.resolve(self.is_registered(*text));
       }},
      {"register", Runs::off_ui_thread,
       [](GlobalShortcutPlugin& self, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
         auto list = args.texts("shortcuts");
         if (!args.ok()) return call.resolver.reject(args.error());
         auto channel = app.channel_from_arg(call.message, args.any("handler"));
         if (!channel) return call.resolver.reject("invalid args `handler` for command `register`: expected a channel");
         self.for_each(*list, call.resolver, [&self, channel = *channel](const std::string& text) {
           return self.register_shortcut(text, [channel](AppHandle&, const Shortcut& s, ShortcutState state) mutable {
             channel.send({{"shortcut", s.text},
                           {"id", s.id},
                           {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}});
           });
         });
       }},
      {"unregister", Runs::off_ui_thread,
       [](GlobalShortcutPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto list = args.texts("shortcuts");
         if (!args.ok()) return call.resolver.reject(args.error());
         self.for_each(*list, call.resolver,
                       [&self](const std::string& text) { return self.unregister_shortcut(text); });
       }},
  };
  return find_handler(commands, *this, command);
}

// Grabs wait on the X server: the handlers that make them run off the UI thread.
void GlobalShortcutPlugin::for_each(const std::vector<std::string>& shortcuts, const Resolver& resolver,
                                    const std::function<Status(const std::string&)>& step) {
  for (const auto& text : shortcuts) {
    if (auto ok = step(text); !ok) return resolver.reject(ok.error());
  }
  resolver.resolve(nullptr);
}

}  // namespace shell::plugins
