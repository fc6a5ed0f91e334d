#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app_state.hpp"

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

 private:
  std::mutex pending_mutex_;
  std::string pending_;  // scripts waiting for the next flush
  bool flush_scheduled_ = false;

 public:
 private:
  template <class F>
  void on_ui(F f);
  std::weak_ptr<AppState> app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

WebKitWebContext* make_web_context(AppHandle app);

}  // namespace shell
