/*
 * Serves the page's requests on the app's own URI scheme from the embedded assets.
 * on_scheme_request() reduces the URI to a path and hands it to the asset workers; their result is
 * posted back to the main thread, where finish_asset() turns it into a response or a not-found
 * error. The request stays referenced across both hops.
 */
#include "asset_scheme.hpp"

#include <libsoup/soup.h>

#include "app_state.hpp"

namespace shell {

namespace {

// The raw (still percent-encoded) path of the request's URI.
std::string raw_path(const char* uri) {
  std::string_view u = uri ? uri : "";
  auto scheme_end = u.find("://");
  if (scheme_end != std::string_view::npos) {
    auto slash = u.find('/', scheme_end + 3);
    u = slash == std::string_view::npos ? std::string_view("/") : u.substr(slash);
  }
  auto cut = u.find_first_of("?#");
  return std::string(u.substr(0, cut));
}

void finish_asset(WebKitURISchemeRequest* request, std::optional<ServedAsset> served) {
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The body moves to the heap so that the GBytes can point into it without a copy; the free
  // function deletes it with the last reference.
  auto* text = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type(served->type);
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  // Headers too, so that the page's fetch() sees the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<AppState>*>(data);
  auto st = weak->lock();
  if (!st) return;
  std::string path = raw_path(webkit_uri_scheme_request_get_uri(request));
  // Held until finish_asset() has run, because the answer comes after this callback has returned.
  g_object_ref(request);
  // Decompression of the large files must not hold up the UI thread, nor wait behind commands.
  st->context.assets.serve_async(std::move(path), [st, request](std::optional<ServedAsset> served) {
    // Shared, so that copying the posted closure does not copy the body.
    auto answer = std::make_shared<std::optional<ServedAsset>>(std::move(served));
    post_main([request, answer] {
      finish_asset(request, std::move(*answer));
      g_object_unref(request);
    });
  });
}

}  // namespace

void answer_asset_scheme(WebKitWebContext* context, std::weak_ptr<AppState>* app) {
  auto st = app->lock();
  if (!st) return;
  // The callback gets the weak pointer itself, so the registration does not keep the app state
  // alive.
  webkit_web_context_register_uri_scheme(context, st->scheme.c_str(), on_scheme_request, app, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, st->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, st->scheme.c_str());
}

}  // namespace shell
