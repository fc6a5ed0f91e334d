#pragma once
// Tray icons through the desktop's indicator library, loaded at run time so the
// program starts (and fails with a clear message) where it is missing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "menu.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

namespace shell::tray {

struct Image {
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
  std::uint32_t width = 0, height = 0;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  std::string id;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

class TrayIcon;
using MenuEventHandler = std::function<void(AppHandle&, const std::string& item_id)>;
using IconEventHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;

class TrayIcon {
 public:
  ~TrayIcon();
  const std::string& id() const { return id_; }
  AppHandle app() const { return app_; }
  // From any thread; applied on the UI thread. The indicator shows the tooltip as its title.
  Status set_tooltip(std::optional<std::string> tooltip);
  std::optional<std::string> tooltip() const;
  // From any thread: fails for a picture that cannot be shown; the indicator
  // changes on the UI thread.
  Status set_icon(Image image);
  std::filesystem::path icon_file() const;

 private:
  friend class TrayIconBuilder;
  TrayIcon() = default;
  Result<std::filesystem::path> write_icon_file(const Image& image);
  void show_icon_file_on_main(const std::filesystem::path& file);
  std::string id_;
  AppHandle app_;
  void* indicator_ = nullptr;  // AppIndicator*, UI thread only
  void* popup_ = nullptr;      // GtkWidget* of the menu
  mutable std::mutex mutex_;
  std::optional<std::string> tooltip_;
  std::filesystem::path icon_dir_, icon_file_;
  unsigned icon_serial_ = 0;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id) : id_(std::move(id)) {}
  TrayIconBuilder& icon(Image image) {
    icon_ = std::move(image);
    return *this;
  }
  // Template images are tinted on desktops that have them; this one shows them as they are.
  TrayIconBuilder& icon_as_template(bool v) {
    template_ = v;
    return *this;
  }
  TrayIconBuilder& tooltip(std::string text) {
    tooltip_ = std::move(text);
    return *this;
  }
  TrayIconBuilder& menu(std::shared_ptr<menu::Menu> m) {
    menu_ = std::move(m);
    return *this;
  }
  // The indicator always opens its menu on a click; kept for the callers' intent.
  TrayIconBuilder& show_menu_on_left_click(bool v) {
    menu_on_left_click_ = v;
    return *this;
  }
  TrayIconBuilder& on_menu_event(MenuEventHandler h) {
    on_menu_ = std::move(h);
    return *this;
  }
  // The indicator reports no pointer events, so this handler is kept but never called.
  TrayIconBuilder& on_tray_icon_event(IconEventHandler h) {
    on_icon_ = std::move(h);
    return *this;
  }

  // UI thread. Fails when no indicator library can be loaded (see load_indicator).
  Result<std::shared_ptr<TrayIcon>> build(AppHandle app);

 private:
  std::string id_;
  std::optional<Image> icon_;
  bool template_ = false;
  std::optional<std::string> tooltip_;
  std::shared_ptr<menu::Menu> menu_;
  bool menu_on_left_click_ = true;
  MenuEventHandler on_menu_;
  IconEventHandler on_icon_;
};

// The icon `app` keeps under `id`, if any.
std::shared_ptr<TrayIcon> by_id(const AppHandle& app, const std::string& id);

// Library names tried in order.
extern const std::vector<std::string> kIndicatorLibraries;
// Loads the indicator library from the first of `names` that opens; otherwise the
// failure text: a headline, then one loader error per line.
Status load_indicator(const std::vector<std::string>& names);

}  // namespace shell::tray
