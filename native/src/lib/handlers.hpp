#pragma once
// What the native side does once start-up is over: tray, menus, Alt+Space and
// the page's events. No handler reports an error; failures are dropped.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "global_shortcut.hpp"
#include "menu.hpp"
#include "shell/app.hpp"
#include "tray.hpp"

namespace orva {

inline constexpr const char* kTrayId = "orva-tray";

// A second handle to the tray menu's "listen" item, relabelled by the voice state.
struct ListenItem {
  explicit ListenItem(std::shared_ptr<shell::menu::MenuItem> i) : item(std::move(i)) {}
  std::mutex mutex;
  bool poisoned = false;  // a holder failed while holding the lock; the label stays from then on
  std::shared_ptr<shell::menu::MenuItem> item;
};

// The text of an event payload: a JSON string as written, anything else as its
// JSON text without the double quotes at either end.
std::string payload_text(const shell::json& payload);

struct VoiceStateView {
  std::string tooltip;
  std::string label;
};
VoiceStateView voice_state_view(std::string_view word);

void handle_app_menu_event(shell::AppHandle& app, const std::string& item_id);
void handle_tray_menu_event(shell::AppHandle& app, const std::string& item_id);
void handle_tray_icon_event(shell::tray::TrayIcon& tray, const shell::tray::TrayIconEvent& event);
void handle_toggle_shortcut(shell::AppHandle& app, const shell::plugins::Shortcut& shortcut,
                            shell::plugins::ShortcutState state);
void on_voice_state(shell::AppHandle& app, const shell::Event& event);
void on_response(shell::AppHandle& app, const shell::Event& event);
void on_app_ready(shell::AppHandle& app, const shell::Event& event);

}  // namespace orva
