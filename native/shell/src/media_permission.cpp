/*
 * Decides microphone and camera requests of a web view. attach_media_permission creates one
 * MediaGate and shares it between two signal handlers. An injected script wraps getUserMedia and
 * posts an opening message, which on_gate_message counts; only after the reply does the script
 * make the real call, so on_permission_request finds the count raised. When the call settles, a
 * closing message lowers it again.
 */
#include "media_permission.hpp"

#include <atomic>
#include <memory>
#include <random>

#include "shell/log.hpp"

namespace shell {

bool capture_request_allowed(std::string_view page_uri, std::string_view own_origin, CaptureKinds kinds) {
  if (kinds.display || !(kinds.audio || kinds.video) || own_origin.empty()) return false;
  if (!page_uri.starts_with(own_origin)) return false;
  return page_uri.size() == own_origin.size() || page_uri[own_origin.size()] == '/';
}

namespace {

// WebKitGTK does not say which frame a capture request comes from, so the request is
// granted only while our top frame has one open: a script in that frame alone (it holds
// a key of this view's own) announces each getUserMedia call before it makes it and
// again when it has settled. A frame of the page with another or an opaque origin, which
// cannot reach that script, asks with none open and is refused.
struct MediaGate {
  std::string origin;
  std::string key;
  // Calls open at this moment; a count and not a flag, because a page may start a second call
  // before the first settles.
  std::atomic<int> open{0};
};

// 32 hex digits carry 128 bits, and they can stand in the script's string literal without
// escaping.
std::string random_key() {
  std::random_device rd;
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(digits[rd() % 16]);
  return key;
}

// The page gets the promise of the real call, so results and errors reach it unchanged, and close
// runs on either outcome. If the opening message is rejected, the real call is not made.
std::string gate_script(const std::string& key) {
  std::string s = R"JS((function () {
  var media = navigator.mediaDevices;
  var gate = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell_media;
  if (!media || !media.getUserMedia || !gate) return;
  var ask = media.getUserMedia.bind(media);
  var key = "@KEY@";
  media.getUserMedia = function (constraints) {
    return gate.postMessage(key + ":open").then(function () {
      var asked = ask(constraints);
      function close() { gate.postMessage(key + ":close").catch(function () {}); }
      asked.then(close, close);
      return asked;
    });
  };
})();)JS";
  // The marker must stay in the script text: without it find gives npos and replace throws.
  s.replace(s.find("@KEY@"), 5, key);
  return s;
}

gboolean on_gate_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& gate = *static_cast<std::shared_ptr<MediaGate>*>(data);
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    const std::string_view t = text;
    if (t == gate->key + ":open") ++gate->open;
    // A close with nothing open is ignored, so the count cannot go below zero and swallow a later
    // open.
    if (t == gate->key + ":close" && gate->open > 0) --gate->open;
    g_free(text);
  }
  // Every message is answered, even an unknown one, because the script waits for the reply before
  // it goes on.
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const auto& gate = *static_cast<std::shared_ptr<MediaGate>*>(data);
  // This is the address of the view's page, not of the frame that asks, hence the separate gate.
  // It may be null, which is then treated as empty and refused.
  const char* uri = webkit_web_view_get_uri(view);
  const CaptureKinds kinds{webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                           webkit_user_media_permission_is_for_video_device(media) != FALSE,
                           webkit_user_media_permission_is_for_display_device(media) != FALSE};
  // Read once, so that the decision and the log line agree.
  const bool main_frame = gate->open.load() > 0;
  bool allowed = main_frame && capture_request_allowed(uri ? uri : "", gate->origin, kinds);
  log::info("shell::window", "capture {} (audio {}, video {}, display {}, main frame {}) for {}",
            allowed ? "allowed" : "refused", kinds.audio, kinds.video, kinds.display, main_frame, uri ? uri : "");
  if (allowed)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void attach_media_permission(WebKitWebView* view, std::string own_origin) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  auto gate = std::make_shared<MediaGate>();
  gate->origin = std::move(own_origin);
  gate->key = random_key();
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  std::string allow = gate->origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // Injected at document start, so the wrapper is in place before the page's own scripts can call
  // getUserMedia.
  WebKitUserScript* script =
      webkit_user_script_new(gate_script(gate->key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Each signal owns a heap-allocated shared_ptr, deleted with its closure, so the gate lives
  // until both handlers are gone.
  auto free_gate = [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<MediaGate>*>(p); };
  g_signal_connect_data(ucm, "script-message-with-reply-received::shell_media", G_CALLBACK(on_gate_message),
                        new std::shared_ptr<MediaGate>(gate), free_gate, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "shell_media", nullptr);
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request),
                        new std::shared_ptr<MediaGate>(gate), free_gate, GConnectFlags(0));
}

}  // namespace shell
