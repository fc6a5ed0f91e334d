#include "media_permission.hpp"

#include "shell/log.hpp"

namespace shell {

bool microphone_request_allowed(std::string_view page_uri, std::string_view own_origin, bool audio, bool video) {
  if (!audio || video || own_origin.empty()) return false;
  if (!page_uri.starts_with(own_origin)) return false;
  return page_uri.size() == own_origin.size() || page_uri[own_origin.size()] == '/';
}

namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  bool audio = webkit_user_media_permission_is_for_audio_device(media);
  bool video = webkit_user_media_permission_is_for_video_device(media);
  const auto& origin = *static_cast<std::string*>(data);
  bool allowed = microphone_request_allowed(uri ? uri : "", origin, audio, video);
  log::info("shell::window", "capture {} (audio {}, video {}) for {}", allowed ? "allowed" : "refused", audio, video,
            uri ? uri : "");
  if (allowed)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void attach_media_permission(WebKitWebView* view, std::string own_origin) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), new std::string(std::move(own_origin)),
      [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace shell
