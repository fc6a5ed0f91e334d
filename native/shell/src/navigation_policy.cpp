#include "navigation_policy.hpp"

#include "app_state.hpp"
#include "shell/log.hpp"

namespace shell {

std::string local_origin(const AppState& state) { return state.scheme + "://localhost"; }

bool is_local_uri(const AppState& state, std::string_view uri) {
  // Checked on every page call: no origin text is built for it.
  constexpr std::string_view host = "://localhost";
  if (!uri.starts_with(state.scheme) || !uri.substr(state.scheme.size()).starts_with(host)) return false;
  const std::size_t end = state.scheme.size() + host.size();
  return uri.size() == end || uri[end] == '/';
}

bool stays_in_window(const AppState& state, std::string_view uri) {
  if (is_local_uri(state, uri)) return true;
  // Empty documents take the origin of the page that opens them; blobs keep their creator's.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  constexpr std::string_view blob = "blob:";
  return uri.starts_with(blob) && is_local_uri(state, uri.substr(blob.size()));
}

std::string address_for_log(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
  if (!parsed) return "(not an address)";
  std::string out = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  out += host ? std::string("://") + host : std::string(":");
  g_uri_unref(parsed);
  return out;
}

namespace {

struct WindowLabel {
  std::weak_ptr<AppState> app;
  std::string label;
};

// Hands an address the window will not show to the desktop's opener, under the
// opener's grants and scope as if the page had asked for it.
void hand_to_opener(const std::shared_ptr<AppState>& st, const std::string& label, const std::string& uri) {
  const std::string where = address_for_log(uri);
  AppHandle app(st);
  constexpr const char* command = "plugin:opener|open_url";
  if (!app.plugin("opener") || !st->context.authority.check(command, label, label, true)) {
    log::warn("shell::window", "navigation to {} refused: no opener may open it", where);
    return;
  }
  Invoke call;
  call.message = InvokeMessage{command, json{{"url", uri}}, label, label, true};
  // The opener's refusal names the whole address: only the origin is logged.
  call.resolver = Resolver([where](bool ok, const json&) {
    if (!ok) log::warn("shell::window", "navigation to {} refused by the opener", where);
  });
  log::info("shell::window", "navigation to {} handed to the opener", where);
  app.handle_invoke(std::move(call));
}

// window.open: no new view is ever made; an http(s) address goes to the opener.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* d = static_cast<WindowLabel*>(data);
  auto st = d->app.lock();
  const char* raw = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  const std::string uri = raw ? raw : "";
  if (st && (uri.starts_with("https://") || uri.starts_with("http://"))) {
    std::string label = d->label;
    run_guarded([&] { hand_to_opener(st, label, uri); }, std::nullopt, "navigation hand-over");
  }
  return nullptr;
}

// A window of ours shows only our pages: any other page, a new window or a
// target=_blank goes to the desktop's browser (http and https only) and the
// window stays where it is.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* d = static_cast<WindowLabel*>(data);
  auto st = d->app.lock();
  if (!st) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = action ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_in_window(*st, uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (uri.starts_with("https://") || uri.starts_with("http://")) {
    std::string label = d->label;
    run_guarded([&] { hand_to_opener(st, label, uri); }, std::nullopt, "navigation hand-over");
  } else if (!uri.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    log::warn("shell::window", "navigation to {} refused", address_for_log(uri));
  }
  return TRUE;
}

void connect(WebKitWebView* view, const char* signal, GCallback handler, const std::shared_ptr<AppState>& app,
             const std::string& label) {
  g_signal_connect_data(
      view, signal, handler, new WindowLabel{app, label},
      [](gpointer p, GClosure*) { delete static_cast<WindowLabel*>(p); }, GConnectFlags(0));
}

}  // namespace

void apply_navigation_policy(WebKitWebView* view, const std::shared_ptr<AppState>& app, const std::string& label) {
  connect(view, "decide-policy", G_CALLBACK(on_decide_policy), app, label);
  connect(view, "create", G_CALLBACK(on_create_view), app, label);
}

}  // namespace shell
