#include "test_hooks.hpp"

#include <cstdio>
#include <mutex>

#include "window_impl.hpp"

namespace shell {

namespace {

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<AppState>*>(data);
  auto st = weak->lock();
  if (!st) return nullptr;
  std::lock_guard lock(st->mutex);
  auto it = st->windows.find("main");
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

// Benchmark hook: with SHELL_BENCH_PAINT_FILE set, the monotonic times (ns) of the
// first finished load and of the end of the first frame after it go to that file.
// bench/reference stamps its bare window the same way, so the two compare.
void stamp_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(stamp_first_paint), nullptr);
  auto* loaded = new gint64(g_get_monotonic_time());
  static constexpr const char* frame =
      "return new Promise(r => requestAnimationFrame(() => setTimeout(() => r(0), 0)));";
  webkit_web_view_call_async_javascript_function(
      view, frame, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer p) {
        auto* loaded = static_cast<gint64*>(p);
        gint64 painted = g_get_monotonic_time();
        if (FILE* f = std::fopen(g_getenv("SHELL_BENCH_PAINT_FILE"), "w")) {
          std::fprintf(f, "load %lld\npaint %lld\n", static_cast<long long>(*loaded) * 1000,
                       static_cast<long long>(painted) * 1000);
          std::fclose(f);
        }
        delete loaded;
      },
      loaded);
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

void allow_automation(WebKitWebContext* context, std::weak_ptr<AppState>* app) {
  if (!g_getenv("WEBKIT_INSPECTOR_SERVER") && !g_getenv("SHELL_AUTOMATION")) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), app);
}

bool automation_allowed(WebKitWebContext* context) { return webkit_web_context_is_automation_allowed(context); }

void attach_test_hooks(WebKitWebView* view, GtkWindow* window, bool automation) {
  if (g_getenv("SHELL_BENCH_PAINT_FILE"))
    g_signal_connect(view, "load-changed", G_CALLBACK(stamp_first_paint), nullptr);
  // A WebDriver session closing its browsing context closes the window.
  if (automation) g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  // Lets end-to-end tests read the page's console lines on standard output.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (g_getenv("SHELL_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // WebKit's generated camera and microphone, for machines without either.
  if (g_getenv("SHELL_MOCK_CAPTURE_DEVICES")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace shell
