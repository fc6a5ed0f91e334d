/*
 * Reacts to menu, tray, shortcut and page events by showing, hiding or focusing the main window
 * and by sending navigate and toggle events to the page. Handlers that need the window look it up
 * by label at each call and leave it alone if it is gone. A voice state passes through
 * payload_text and voice_state_view, then reaches the tray tooltip and the shared ListenItem,
 * whose mutex guards the label change.
 */
#include "handlers.hpp"

#include <cstdlib>

#include "notification.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace orva {
namespace {

// Shows before focusing, since a hidden window cannot take the focus.
void bring_forward(shell::Window& window) {
  window.show();
  window.set_focus();
}

}  // namespace

std::string payload_text(const shell::json& payload) {
  // A string is taken as written, so quotes, backslashes and line breaks inside it survive.
  if (payload.is_string()) return payload.get<std::string>();
  std::string text = payload.dump();
  // The two ends close in on each other and never cross, so a text of nothing but quotes would
  // give an empty result.
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  return text.substr(begin, end - begin);
}

// Words are matched exactly; any other word, an empty one included, gets the plain view. Only
// "listening" offers to stop.
VoiceStateView voice_state_view(std::string_view word) {
  if (word == "listening") return {"Orva \u2014 listening", "Stop Listening"};
  if (word == "thinking") return {"Orva \u2014 thinking", "Start Listening"};
  if (word == "speaking") return {"Orva \u2014 speaking", "Start Listening"};
  return {"Orva", "Start Listening"};
}

void handle_app_menu_event(shell::AppHandle& app, const std::string& item_id) {
  auto main = app.get_window("main");
  if (!main) return;
  static const std::pair<const char*, const char*> routes[] = {
      {"nav_talk", "/talk"}, {"nav_profile", "/profile"}, {"nav_account", "/account"}, {"nav_admin", "/admin"}};
  for (auto& [id, route] : routes) {
    // Compares the text, not the pointers, because item_id is a std::string. An id found in no row
    // falls through to the check below the loop.
    if (item_id == id) {
      bring_forward(*main);
      (void)app.emit("orva://navigate", route);
      return;
    }
  }
  if (item_id == "menu_listen") {
    bring_forward(*main);
    (void)app.emit("orva://toggle", nullptr);
  }
}

void handle_tray_menu_event(shell::AppHandle& app, const std::string& item_id) {
  // A missing window is not a reason to return yet: "quit" has to work without one.
  auto main = app.get_window("main");
  if (item_id == "open") {
    if (main) bring_forward(*main);
  } else if (item_id == "listen") {
    if (!main) return;
    bring_forward(*main);
    (void)app.emit("orva://toggle", nullptr);
  } else if (item_id == "quit") {
    app.exit(0);  // at once: no exit event reaches the page or the services
  }
}

void handle_tray_icon_event(shell::tray::TrayIcon& tray, const shell::tray::TrayIconEvent& event) {
  using shell::tray::TrayIconEvent;
  // Press and release arrive as separate events. Acting on the release of the left button alone
  // makes one click toggle the window once.
  if (event.kind != TrayIconEvent::Kind::Click || event.button != shell::tray::MouseButton::Left ||
      event.state != shell::tray::ButtonState::Up)
    return;
  auto main = tray.app().get_window("main");
  if (!main) return;
  if (main->is_visible())
    main->hide();
  else
    bring_forward(*main);
}

void handle_toggle_shortcut(shell::AppHandle& app, const shell::plugins::Shortcut&,
                            shell::plugins::ShortcutState state) {
  // The release of the keys is reported too; acting on it as well would toggle twice and undo the
  // press.
  if (state != shell::plugins::ShortcutState::Pressed) return;
  auto main = app.get_window("main");
  if (!main) return;
  // A window already on screen is not raised or focused again; the toggle is sent either way.
  if (!main->is_visible()) bring_forward(*main);
  (void)app.emit("orva://toggle", nullptr);
}

void on_voice_state(shell::AppHandle& app, const shell::Event& event) {
  auto view = voice_state_view(payload_text(event.payload));
  // The tooltip is set before the listen item is looked up, so it changes even when there is no
  // such item.
  if (auto tray = shell::tray::by_id(app, kTrayId)) (void)tray->set_tooltip(view.tooltip);
  auto listen = app.state<ListenItem>();
  if (!listen) return;
  // The lock comes before the flag is read, as it guards both the flag and the relabelling.
  std::lock_guard lock(listen->mutex);
  if (listen->poisoned) return;
  try {
    (void)listen->item->set_label(view.label);
  } catch (...) {
    // Set while the lock is still held, so the next caller sees it and returns before touching the
    // item. The exception ends here and does not leave the handler.
    listen->poisoned = true;
  }
}

void on_response(shell::AppHandle& app, const shell::Event& event) {
  auto main = app.get_window("main");
  // The notification stands in for a window that is there but hidden; with no main window at all
  // nothing is shown.
  if (!main || main->is_visible()) return;
  (void)shell::notification::notify(app, "Orva", payload_text(event.payload));
}

void on_app_ready(shell::AppHandle& app, const shell::Event&) {
  // The window work is posted to the main thread and may run after this handler has returned, so
  // the handle is captured by value. The window is looked up inside the task, when it is needed.
  shell::post_main([app] {
    auto main = app.get_window("main");
    if (!main) return;
    bring_forward(*main);
    // The page sends it twice at start: the line tells when both have been dealt with.
    shell::log::info("app_lib", "app-ready: main brought forward");
  });
}

}  // namespace orva
