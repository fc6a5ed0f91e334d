#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "adaptive_mutex.hpp"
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
  // Calls the page's callback `callback` with `value` (JSON text), queued with the other calls,
  // if the page is still the `document` it was meant for.
  void deliver(std::uint64_t callback, std::string_view value, std::uint64_t document);
  // Counts the documents committed here; callbacks are meant for one of them.
  std::uint64_t document();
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
  // A new document committed: the count moves and what was queued for the old one goes,
  // under one lock, so nothing meant for the old one is queued after.
  void new_document();
  // While a load is on its way, nothing goes to the page: what is sent before the web
  // process commits a new document could reach the new one. Released by new_document()
  // or, when the load ends without one, by end_load().
  void start_load();
  void end_load();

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
  void schedule_flush();         // with pending_mutex_ held
  void flush();                  // UI thread
  AdaptiveMutex pending_mutex_;  // guards the five below
  PageQueue pending_;            // waiting for the next flush
  bool flush_scheduled_ = false;
  // Flushes of this document the page has not finished running yet. At kMaxInFlight what is
  // queued waits and then goes as one: every script the page runs costs it a rendering update,
  // and the window a frame to draw. Two keep the page busy while the answer of the first is
  // on its way back.
  static constexpr unsigned kMaxInFlight = 2;
  unsigned in_flight_ = 0;
  bool loading_ = false;
  std::uint64_t document_ = 0;

  template <class F>
  void on_ui(F f);
  std::weak_ptr<AppState> app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace shell
