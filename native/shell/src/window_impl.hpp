#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "page_queue.hpp"

namespace shell {

class WindowImpl : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  WindowImpl(std::weak_ptr<AppState> app, WindowConfig config) : app_(std::move(app)), config_(std::move(config)) {}
  std::string label() const override { return config_.label; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  void maximize() override;
  bool is_visible() const override { return visible_.load(); }
  void eval(std::string script) override;
  // Calls the page's callback `callback` with `value` (JSON text), queued with the other calls.
  void deliver(std::uint64_t callback, std::string_view value);
  GtkWindow* gtk_window() const override { return window_; }
  WebKitWebView* webview() const override { return view_; }

  void build(AppHandle app);  // UI thread

  const WindowConfig& config() const { return config_; }
  void detach() {
    view_ = nullptr;
    window_ = nullptr;
    visible_ = false;
  }
  std::atomic<bool> visible_{false};
  // A new document must not get what was queued for the old one.
  void drop_pending();

  // The primary-button press on the view that is still held, if any (UI thread).
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> held_press_;
  // Moves the window with the held press (UI thread); nothing when it was released.
  void begin_move();

 private:
  template <class Add>
  void queue(Add add);
  std::mutex pending_mutex_;
  PageQueue pending_;  // waiting for the next flush
  bool flush_scheduled_ = false;

  template <class F>
  void on_ui(F f);
  std::weak_ptr<AppState> app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

WebKitWebContext* make_web_context(AppHandle app);

}  // namespace shell
