#pragma once
// The benchmarks' first-paint stamp, one for the test build and for bench/reference's bare
// window, so that the two are measured alike. With the file variable set, the monotonic times
// (ns) of the view's creation, the first commit, the first finished load and the end of the
// first frame after it go to that file (with the selector variable, the first such frame that
// shows an element it matches), then the wall clock's lead on the monotonic one and the page's
// own timings at that frame (its time origin, the navigation's entry, the paint entries, the end
// of the first frame after the load) as one JSON line.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

namespace shell::paint_stamp {

struct Stamp {
  std::string file, selector;
  gint64 view = 0, committed = 0, loaded = 0;
};

inline void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* stamp = static_cast<Stamp*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && !stamp->committed) stamp->committed = g_get_monotonic_time();
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
  stamp->loaded = g_get_monotonic_time();
  static constexpr const char* frame =
      "let frames = 0, first = 0; return new Promise(r => { const next = () => requestAnimationFrame(() => {"
      "  if (!frames++) setTimeout(() => (first = performance.now()), 0);"
      "  if (selector && !document.querySelector(selector)) return next();"
      "  setTimeout(() => r(JSON.stringify({origin: performance.timeOrigin, frames, first,"
      "    nav: performance.getEntriesByType('navigation')[0], paint: performance.getEntriesByType('paint')})), 0);"
      "}); next(); });";
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "selector", "s", stamp->selector.c_str());
  webkit_web_view_call_async_javascript_function(
      view, frame, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Stamp> stamp(static_cast<Stamp*>(p));
        gint64 painted = g_get_monotonic_time();
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        char* page = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (FILE* f = std::fopen(stamp->file.c_str(), "w")) {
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

// Stamps `view`'s first paint when `file_var` names a file; call it before the view loads.
inline void watch(WebKitWebView* view, const char* file_var, const char* selector_var) {
  const char* file = g_getenv(file_var);
  if (!file) return;
  const char* selector = g_getenv(selector_var);
  auto* stamp = new Stamp{file, selector ? selector : "", g_get_monotonic_time()};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), stamp);
}

}  // namespace shell::paint_stamp
