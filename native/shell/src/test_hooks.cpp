/*
 * Lets tests drive and observe the web views. allow_automation() connects the session signal on
 * the context, and the session's own handler then finds a view through the same weak pointer,
 * which therefore has to outlive the context's signals. attach_test_hooks() works on one view at a
 * time, with environment variables switching on its console output and mock devices.
 */
#include "test_hooks.hpp"

#include <mutex>

#include "paint_stamp.hpp"
#include "window_impl.hpp"

namespace shell {

namespace {

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<AppState>*>(data);
  auto st = weak->lock();
  if (!st) return nullptr;
  // The window map is shared state, so both the lookup and the fallback happen under its mutex.
  std::lock_guard lock(st->mutex);
  auto it = st->windows.find("main");
  // On an empty map begin() equals end(), and the session gets null instead of a view.
  if (it == st->windows.end()) it = st->windows.begin();
  return it == st->windows.end() ? nullptr : it->second->webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "shell");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

// Destroying the window emits its "destroy" signal, whose handler in window.cpp takes it off the
// map and ends the program after the last one.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

void allow_automation(WebKitWebContext* context, std::weak_ptr<AppState>* app) {
  // Either variable is enough, and only its presence counts: one set to an empty value still
  // allows automation.
  if (!g_getenv("WEBKIT_INSPECTOR_SERVER") && !g_getenv("SHELL_AUTOMATION")) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), app);
}

bool automation_allowed(WebKitWebContext* context) { return webkit_web_context_is_automation_allowed(context); }

void attach_test_hooks(WebKitWebView* view, GtkWindow* window, bool automation) {
  // The benchmarks' first-paint stamp (bench/startup).
  paint_stamp::watch(view, "SHELL_BENCH_PAINT_FILE", "SHELL_BENCH_PAINT_SELECTOR");
  // A WebDriver session closing its browsing context closes the window.
  if (automation) g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  // Lets end-to-end tests read the page's console lines on standard output.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (g_getenv("SHELL_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // WebKit's generated camera and microphone, for machines without either.
  if (g_getenv("SHELL_MOCK_CAPTURE_DEVICES")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace shell
