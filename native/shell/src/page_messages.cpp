/*
 * Connects a view's content manager to the program: calls posted by the page are decoded and
 * handed to answer_calls, and a press on a drag region starts a window move. Both handlers receive
 * a MessageTarget, lock its weak pointers for the length of one message and reply before they
 * return.
 */
#include "page_messages.hpp"

#include "page_answers.hpp"
#include "window_impl.hpp"

namespace shell {

// An unset bridge_key matches nothing, not even an empty key from the page. The null test on key
// must come first, since comparing a std::string with a null pointer is undefined.
bool sent_by_our_page(const AppState& state, const char* key, const char* view_uri) {
  return key && !state.bridge_key.empty() && state.bridge_key == key && view_uri && is_local_uri(state, view_uri);
}

namespace {

// Held weakly, so a connected handler keeps neither the program's state nor the window alive.
struct MessageTarget {
  std::weak_ptr<AppState> app;
  std::weak_ptr<WindowImpl> window;
};

// Returns TRUE: every message is answered, now or later, through `reply`.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  auto st = target->app.lock();
  auto window = target->window.lock();
  JSCContext* ctx = jsc_value_get_context(message);
  if (!st || !window || !jsc_value_is_string(message)) {
    answer(reply, ctx, false, "invalid message");
    return TRUE;
  }
  // Large arguments are parsed where their handlers run, as views into this text.
  std::shared_ptr<const char> raw(jsc_value_to_string(message), g_free);
  // A view into raw, which is passed on with the calls so that argument text left unparsed stays
  // valid after this handler returns.
  const std::string_view text = raw.get();
  const char* uri = webkit_web_view_get_uri(window->webview());
  if (is_page_batch(text)) {
    auto batch = decode_page_batch(text, st->bridge_key, true);
    if (!batch) {
      answer(reply, ctx, false, "invalid message");
      return TRUE;
    }
    // A wrong key or a foreign page does not end the call here, as it does for a drag: the call
    // goes on with local false. A view without an address counts as not local too.
    const bool local = batch->key_matches && uri && is_local_uri(*st, uri);
    answer_calls(st, window, std::move(batch->calls), batch->callback, false, local, raw, reply, ctx);
    return TRUE;
  }
  auto decoded = decode_page_message(text, st->bridge_key, true);
  if (!decoded) {
    answer(reply, ctx, false, "invalid message");
    return TRUE;
  }
  const bool local = decoded->key_matches && uri && is_local_uri(*st, uri);
  const auto callback = decoded->callback;
  // A lone call travels as a list of exactly one, because answer_calls takes only the first when
  // lone is true.
  std::vector<PageMessage> calls;
  calls.push_back(std::move(*decoded));
  answer_calls(st, window, std::move(calls), callback, true, local, raw, reply, ctx);
  return TRUE;
}

// Asked by the page script for a press on a drag region: the message must carry the run's key and
// come from a view showing our own page, as the bridge's calls do.
gboolean on_drag_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  auto st = target->app.lock();
  auto window = target->window.lock();
  if (st && window && window->webview() && jsc_value_is_string(message)) {
    char* key = jsc_value_to_string(message);
    if (sent_by_our_page(*st, key, webkit_web_view_get_uri(window->webview()))) window->begin_move();
    g_free(key);
  }
  // The reply is null whether or not the move began, so the page's promise settles either way.
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

void on_message(WebKitUserContentManager* manager, const char* name, GCallback handler,
                const std::shared_ptr<AppState>& app, const std::weak_ptr<WindowImpl>& window) {
  // The signal's detail limits the handler to messages posted under this name.
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  // The connection owns the new MessageTarget and deletes it when the closure is released.
  g_signal_connect_data(
      manager, signal.c_str(), handler, new MessageTarget{app, window},
      [](gpointer p, GClosure*) { delete static_cast<MessageTarget*>(p); }, GConnectFlags(0));
  // Registered after connecting, so no message can arrive before its handler is in place.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

}  // namespace

void attach_page_messages(WebKitUserContentManager* manager, const std::shared_ptr<AppState>& app,
                          const std::weak_ptr<WindowImpl>& window) {
  on_message(manager, "shell_ipc", G_CALLBACK(on_script_message), app, window);
  on_message(manager, "shell_drag", G_CALLBACK(on_drag_message), app, window);
}

}  // namespace shell
