#include "test_hooks.hpp"

#include <cstdio>
#include <memory>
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

// Benchmark hook: with SHELL_BENCH_PAINT_FILE set, the monotonic times (ns) of the view's
// creation, the first commit, the first finished load and the end of the first frame after it
// go to that file (with SHELL_BENCH_PAINT_SELECTOR, the first such frame that shows an element
// it matches), then the page's own timings at that frame (its clock's reading then, the
// navigation's entry, the paint entries) as one JSON line.
// bench/reference stamps its bare window the same way, so the two compare.
struct PaintStamp {
  gint64 view = 0, committed = 0, loaded = 0;
};

void stamp_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* stamp = static_cast<PaintStamp*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && !stamp->committed) stamp->committed = g_get_monotonic_time();
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(stamp_first_paint), data);
  stamp->loaded = g_get_monotonic_time();
  static constexpr const char* frame =
      "let frames = 0, first = 0; return new Promise(r => { const next = () => requestAnimationFrame(() => {"
      "  if (!frames++) setTimeout(() => (first = performance.now()), 0);"
      "  if (selector && !document.querySelector(selector)) return next();"
      "  setTimeout(() => r(JSON.stringify({origin: performance.timeOrigin, frames, first,"
      "    nav: performance.getEntriesByType('navigation')[0], paint: performance.getEntriesByType('paint')})), 0);"
      "}); next(); });";
  // The frame to wait for: the first one after the load that shows what the selector names.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  const char* selector = g_getenv("SHELL_BENCH_PAINT_SELECTOR");
  g_variant_dict_insert(&args, "selector", "s", selector ? selector : "");
  webkit_web_view_call_async_javascript_function(
      view, frame, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<PaintStamp> stamp(static_cast<PaintStamp*>(p));
        gint64 painted = g_get_monotonic_time();
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        char* page = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (FILE* f = std::fopen(g_getenv("SHELL_BENCH_PAINT_FILE"), "w")) {
          // The wall clock's lead on the monotonic one: the page's clock counts from a wall time.
          std::fprintf(f, "view %lld\ncommitted %lld\nload %lld\npaint %lld\nwall %lld\npage %s\n",
                       static_cast<long long>(stamp->view) * 1000, static_cast<long long>(stamp->committed) * 1000,
                       static_cast<long long>(stamp->loaded) * 1000, static_cast<long long>(painted) * 1000,
                       static_cast<long long>(g_get_real_time() - g_get_monotonic_time()) * 1000, page ? page : "null");
          std::fclose(f);
        }
        g_free(page);
        if (value) g_object_unref(value);
      },
      stamp);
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
    g_signal_connect(view, "load-changed", G_CALLBACK(stamp_first_paint), new PaintStamp{g_get_monotonic_time()});
  // A WebDriver session closing its browsing context closes the window.
  if (automation) g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  // Lets end-to-end tests read the page's console lines on standard output.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (g_getenv("SHELL_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // WebKit's generated camera and microphone, for machines without either.
  if (g_getenv("SHELL_MOCK_CAPTURE_DEVICES")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace shell
