// The reference side of the start-up and IPC benchmarks: a bare GTK 3 +
// WebKitGTK window with none of the shell. It serves the web build from memory
// (raw bytes embedded at build time) on app://localhost/, and answers the page
// through plain script-message handlers:
//   "bench"        replies with a constant string at once;
//   "bench_burst"  gets a count and evaluates window.__benchEvent(record) that
//                  many times, the bare cost of pushing events into the page;
//   "bench_echo"   replies and evaluates window.__benchEvent(record) once, the
//                  bare form of a page event echoed back as a native one;
//   "bench_text"   keeps the text of a message that starts with "=" and replies
//                  with that text to every other one (a same-bytes answer);
// and the batched forms, the limit of a layer that batches as the program does:
//   "bench_batch"        one message carrying many calls, {"k":..,"cb":..,"b":[..]};
//                        replies [0,[[index,0,null],...]], one answer per call;
//   "bench_burst_batch"  gets a count and evaluates window.__benchEvents([records])
//                        once, all records in one array;
//   "bench_echo_batch"   gets a batch of event emits in the bridge's own form,
//                        {"k":..,"cb":..,"b":[{"c":..,"a":{"event":..,"payload":..}},...]},
//                        reads each call's payload, replies with one answer per call as
//                        bench_batch does and evaluates window.__benchEvents once, a
//                        record per payload: the program's whole job for an echo.
// With BENCH_PAINT_FILE (and BENCH_PAINT_SELECTOR) set it stamps first load and first
// paint exactly as the program's test build does (SHELL_BENCH_PAINT_FILE and _SELECTOR).
// Started by WebKitWebDriver (WEBKIT_INSPECTOR_SERVER set) it accepts automation, so one
// driver measures both.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paint_stamp.hpp"

struct RawAsset {
  std::string_view path;  // "/index.html"
  const unsigned char* data;
  std::size_t size;
};
extern const RawAsset kRawAssets[];
extern const std::size_t kRawAssetCount;

namespace {

namespace paint_stamp = shell::paint_stamp;

WebKitWebView* g_view = nullptr;

const RawAsset* find_asset(std::string_view key) {
  for (std::size_t i = 0; i < kRawAssetCount; ++i)
    if (kRawAssets[i].path == key) return &kRawAssets[i];
  return nullptr;
}

const char* content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js") || path.ends_with(".mjs")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".json")) return "application/json";
  if (path.ends_with(".txt")) return "text/plain";
  return "application/octet-stream";
}

// Answered on the UI thread straight from memory, as the simplest embedder would.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const RawAsset* hit = find_asset(path);
  if (!hit) hit = find_asset("/index.html");
  if (!hit) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(hit->data, static_cast<gssize>(hit->size), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(hit->size), content_type(hit->path));
  g_object_unref(stream);
}

gboolean on_bench_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), "[0,\"\"]");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

gboolean on_burst_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  int count = jsc_value_to_int32(message);
  for (int i = 0; i < count; ++i) {
    std::string script = "window.__benchEvent({\"event\":\"test://pong\",\"id\":" + std::to_string(i) +
                         ",\"payload\":" + std::to_string(i) + "})";
    webkit_web_view_evaluate_javascript(g_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  JSCValue* v = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

gboolean on_echo_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  static int next_id = 0;
  char* payload = jsc_value_to_json(message, 0);
  std::string script = "window.__benchEvent({\"event\":\"test://pong\",\"id\":" + std::to_string(next_id++) +
                       ",\"payload\":" + (payload ? payload : "null") + "})";
  g_free(payload);
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  JSCValue* v = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

gboolean on_text_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  static std::string kept;
  JSCContext* ctx = jsc_value_get_context(message);
  char* text = jsc_value_to_string(message);
  JSCValue* v;
  if (text && text[0] == '=') {
    kept = text + 1;
    v = jsc_value_new_null(ctx);
  } else {
    v = jsc_value_new_string(ctx, kept.c_str());
  }
  g_free(text);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

// The texts of the comma-separated top-level parts of `body`, the inside of a JSON array or object.
std::vector<std::string_view> top_level_parts(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t start = 0, depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  if (body.size() > start) out.push_back(body.substr(start));
  return out;
}

// The texts of the top-level elements of a JSON array text, none when it is not one.
std::vector<std::string_view> array_elements(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return {};
  return top_level_parts(text.substr(1, text.size() - 2));
}

// The value text of member `name` of a JSON object text, empty when it has none.
std::string_view member_value(std::string_view object, std::string_view name) {
  if (object.size() < 2 || object.front() != '{' || object.back() != '}') return {};
  for (std::string_view m : top_level_parts(object.substr(1, object.size() - 2)))
    if (m.size() > name.size() + 2 && m[0] == '"' && m.substr(1, name.size()) == name &&
        m.substr(name.size() + 1, 2) == "\":")
      return m.substr(name.size() + 3);
  return {};
}

void reply_text(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

gboolean on_batch_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(message);
  std::string_view whole = text ? text : "";
  auto b = whole.find(",\"b\":[");
  std::size_t calls =
      b == std::string_view::npos ? 0 : array_elements(whole.substr(b + 5, whole.size() - b - 6)).size();
  std::string answer = "[0,[";
  for (std::size_t i = 0; i < calls; ++i) answer += (i ? ",[" : "[") + std::to_string(i) + ",0,null]";
  answer += "]]";
  g_free(text);
  reply_text(reply, message, answer);
  return TRUE;
}

void evaluate_records(const std::string& records) {
  std::string script = "window.__benchEvents([" + records + "])";
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean on_burst_batch_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer) {
  int count = jsc_value_to_int32(message);
  std::string records;
  for (int i = 0; i < count; ++i)
    records += (i ? ",{\"event\":\"test://pong\",\"id\":" : "{\"event\":\"test://pong\",\"id\":") + std::to_string(i) +
               ",\"payload\":" + std::to_string(i) + "}";
  evaluate_records(records);
  reply_text(reply, message, "null");
  return TRUE;
}

gboolean on_echo_batch_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer) {
  static int next_id = 0;
  char* text = jsc_value_to_string(message);
  std::string_view whole = text ? text : "";
  auto b = whole.find(",\"b\":[");
  std::vector<std::string_view> calls;
  if (b != std::string_view::npos && whole.ends_with("]}"))
    calls = array_elements(whole.substr(b + 5, whole.size() - b - 6));
  std::string records, answer = "[0,[";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string_view payload = member_value(member_value(calls[i], "a"), "payload");
    if (i) records += ',';
    records += "{\"event\":\"test://pong\",\"id\":" + std::to_string(next_id++) + ",\"payload\":";
    records += payload.empty() ? std::string_view("null") : payload;
    records += '}';
    answer += (i ? ",[" : "[") + std::to_string(i) + ",0,null]";
  }
  answer += "]]";
  g_free(text);
  evaluate_records(records);
  reply_text(reply, message, answer);
  return TRUE;
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "reference");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "app", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "app");
  gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_bench_message), nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench_burst", G_CALLBACK(on_burst_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench_echo", G_CALLBACK(on_echo_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_burst", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_echo", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench_text", G_CALLBACK(on_text_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_text", nullptr);
  for (auto [name, handler] : {std::pair{"bench_batch", G_CALLBACK(on_batch_message)},
                               std::pair{"bench_burst_batch", G_CALLBACK(on_burst_batch_message)},
                               std::pair{"bench_echo_batch", G_CALLBACK(on_echo_batch_message)}}) {
    g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + name).c_str(), handler, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, name, nullptr);
  }

  // Same window as the program's: 1280 x 900, maximized, black until the page paints.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                        "is-controlled-by-automation", automation, nullptr));
  g_object_unref(ucm);
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(g_view, &black);
  paint_stamp::watch(g_view, "BENCH_PAINT_FILE", "BENCH_PAINT_SELECTOR");
  if (automation) g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  // BENCH_START_URL: the page to open instead of the entry page (a client route).
  const char* start = g_getenv("BENCH_START_URL");
  webkit_web_view_load_uri(g_view, start && *start ? start : "app://localhost/index.html");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
