#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <mutex>

#include "downloads.hpp"
#include "media_permission.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"
#include "window_impl.hpp"

namespace shell {

template <class F>
void WindowImpl::on_ui(F f) {
  auto self = shared_from_this();
  run_on_main([self, f] {
    if (self->window_) f(self->window_);
  });
}

void WindowImpl::show() {
  on_ui([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
void WindowImpl::hide() {
  on_ui([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
void WindowImpl::set_focus() {
  on_ui([](GtkWindow* w) { gtk_window_present(w); });
}
void WindowImpl::unminimize() {
  on_ui([](GtkWindow* w) { gtk_window_deiconify(w); });
}
void WindowImpl::maximize() {
  on_ui([](GtkWindow* w) { gtk_window_maximize(w); });
}

// Scripts and callback calls queue per window and go to the page as one script
// per main-loop turn: waking the web process and compiling are the cost, not running.
template <class Add>
void WindowImpl::queue(Add add) {
  std::lock_guard lock(pending_mutex_);
  if (!add(pending_)) return;
  if (auto dropped = pending_.take_dropped())
    log::warn("shell::window", "the page of {} does not keep up: {} of its oldest calls were dropped", label(),
              dropped);
  schedule_flush();
}

void WindowImpl::schedule_flush() {
  if (flush_scheduled_ || loading_ || pending_.empty()) return;
  flush_scheduled_ = true;
  auto self = shared_from_this();
  post_main([self] {
    std::vector<std::string> scripts;
    {
      std::lock_guard lock(self->pending_mutex_);
      self->flush_scheduled_ = false;
      if (self->loading_) return;  // kept for after the load
      scripts = self->pending_.take();
    }
    if (!self->view_) return;
    for (const auto& script : scripts)
      webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
  });
}

void WindowImpl::eval(std::string script) {
  queue([&](PageQueue& q) { return q.add_script(script), true; });
}

void WindowImpl::deliver(std::uint64_t callback, std::string_view value, std::uint64_t document) {
  queue([&](PageQueue& q) {
    if (document != document_) return false;  // its page is gone; a new one may reuse the callback
    q.add_call(callback, value);
    return true;
  });
}

std::uint64_t WindowImpl::document() {
  std::lock_guard lock(pending_mutex_);
  return document_;
}

void WindowImpl::new_document() {
  std::lock_guard lock(pending_mutex_);
  ++document_;
  pending_.clear();
  loading_ = false;
}

void WindowImpl::start_load() {
  std::lock_guard lock(pending_mutex_);
  loading_ = true;
}

void WindowImpl::end_load() {
  std::lock_guard lock(pending_mutex_);
  loading_ = false;
  schedule_flush();
}

void WindowImpl::begin_move() {
  if (!window_ || !held_press_) return;
  const Press p = *held_press_;
  held_press_.reset();
  gtk_window_begin_move_drag(window_, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                             static_cast<gint>(p.y_root), p.time);
}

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

bool sent_by_our_page(const AppState& state, const char* key, const char* view_uri) {
  return key && !state.bridge_key.empty() && state.bridge_key == key && view_uri && is_local_uri(state, view_uri);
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

struct SchemeJob {
  WebKitURISchemeRequest* request;
  std::string path;
};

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
  g_object_ref(request);
  // Decompression of the large files must not hold up the UI thread, nor wait behind commands.
  st->context.assets.serve_async(std::move(path), [st, request](std::optional<ServedAsset> served) {
    auto answer = std::make_shared<std::optional<ServedAsset>>(std::move(served));
    post_main([request, answer] {
      finish_asset(request, std::move(*answer));
      g_object_unref(request);
    });
  });
}

#ifdef SHELL_TEST_BUILD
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
#endif

#ifdef SHELL_TEST_BUILD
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
#endif

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data);

}  // namespace

WebKitWebContext* make_web_context(AppHandle app) {
  auto st = app.raw();
  auto base = st->paths.app_data_dir / "webview";
  auto cache = st->paths.app_cache_dir / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  auto* weak = new std::weak_ptr<AppState>(st);
  webkit_web_context_register_uri_scheme(ctx, st->scheme.c_str(), on_scheme_request, weak, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, st->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, st->scheme.c_str());
  attach_downloads(ctx);
#ifdef SHELL_TEST_BUILD
  if (g_getenv("WEBKIT_INSPECTOR_SERVER") || g_getenv("SHELL_AUTOMATION")) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), weak);
  }
#endif
  return ctx;
}

namespace {

struct MessageTarget {
  std::weak_ptr<AppState> app;
  std::weak_ptr<WindowImpl> window;
};

// The page reads [0, result] or [1, error].
void reply_with(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& wire) {
  JSCValue* v = jsc_value_new_string(ctx, wire.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

// A value as the page reads it; text that is not UTF-8 is replaced, never refused.
std::string page_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string wire_of(bool ok, const json& value) {
  std::string wire = ok ? "[0," : "[1,";
  wire += page_json(value);
  wire += ']';
  return wire;
}

// One call of the page, as the command layer takes it.
Invoke page_invoke(const std::string& label, std::string command, json args, bool local, std::uint64_t document) {
  Invoke invoke;
  invoke.message.document = document;
  invoke.message.command = std::move(command);
  invoke.message.args = std::move(args);
  invoke.message.window = label;
  invoke.message.webview = label;
  invoke.message.local = local;
  return invoke;
}

void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const json& value) {
  reply_with(reply, ctx, wire_of(ok, value));
}

// The answers of one message. Those given before its reply goes out ride in it; later ones go
// to the page's callback, into the document that sent them. So every reply is made while WebKit's
// handler runs, in the message's own context: a value made in a context of ours and handed to
// WebKit later mixes two script engines on one thread, which corrupts both (crashes under load).
struct HeldAnswers {
  std::mutex mutex;
  bool open = true;
  std::string reply;
  std::size_t count = 0;
};

// `calls` came in one message; a lone call's reply is its answer ([0, value] or [1, error]) or
// [2] when the answer comes later, a batch's reply lists the answers ready as [index, 0 or 1, value].
// `text` holds the message whose calls' arguments may still be text.
void answer_calls(const std::shared_ptr<AppState>& st, const std::shared_ptr<WindowImpl>& window,
                  std::vector<PageMessage> calls, std::optional<std::uint64_t> callback, bool lone, bool local,
                  const std::shared_ptr<const char>& text, WebKitScriptMessageReply* reply, JSCContext* ctx) {
  auto answers = std::make_shared<HeldAnswers>();
  const std::string label = window->label();
  const std::uint64_t document = window->document();
  std::weak_ptr<AppState> weak = st;
  std::weak_ptr<WindowImpl> sender = window;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // `tail` is "0,<value>" or "1,<error>".
    auto give = [answers, i, lone, weak, sender, label, document, callback](std::string tail) {
      std::string item = lone ? std::string("[") : fmt::format("[{},", i);
      item += tail;
      item += ']';
      {
        std::lock_guard lock(answers->mutex);
        if (answers->open) {
          if (answers->count++) answers->reply += ',';
          answers->reply += item;
          return;
        }
      }
      if (!callback) return;  // a message our bridge did not write: nobody waits for it
      auto app = weak.lock();
      auto w = sender.lock();
      if (app && w) w->deliver(*callback, item, document);
    };
    Invoke invoke = page_invoke(label, std::move(calls[i].command), std::move(calls[i].args), local, document);
    if (!calls[i].args_text.empty()) invoke.pending_args = PendingArgs{text, calls[i].args_text, calls[i].args_depth};
    invoke.resolver = Resolver([give](bool ok, json value) { give((ok ? "0," : "1,") + page_json(value)); },
                               [give](std::string text) {
                                 // Wrapped here, on the producer's thread: a large text costs the UI thread no copy.
                                 text.insert(0, "0,");
                                 give(std::move(text));
                               });
    AppHandle(st).handle_invoke(std::move(invoke));
  }
  std::string ready_text;
  std::size_t ready = 0;
  {
    std::lock_guard lock(answers->mutex);
    answers->open = false;
    ready_text = std::move(answers->reply);
    ready = answers->count;
  }
  if (lone) {
    reply_with(reply, ctx, ready ? ready_text : std::string("[2]"));
    return;
  }
  ready_text.insert(0, "[0,[");
  ready_text += "]]";
  reply_with(reply, ctx, ready_text);
}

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
  const std::string_view text = raw.get();
  const char* uri = webkit_web_view_get_uri(window->webview());
  if (is_page_batch(text)) {
    auto batch = decode_page_batch(text, st->bridge_key, true);
    if (!batch) {
      answer(reply, ctx, false, "invalid message");
      return TRUE;
    }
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
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

// Remembers the primary press the page may turn into a window move; WebKit still gets every event.
gboolean on_view_button(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (e->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (e->type == GDK_BUTTON_PRESS)
    w->held_press_ = WindowImpl::Press{e->button, e->x_root, e->y_root, e->time};
  else if (e->type == GDK_BUTTON_RELEASE)
    w->held_press_.reset();
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowImpl*>(data)->visible_ = true;
  return FALSE;
}
gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowImpl*>(data)->visible_ = false;
  return FALSE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<WindowImpl*>(data)->end_load();
  // An address may carry a token in its path or query: its origin is enough to tell what failed.
  log::warn("shell::window", "page load failed: {}: {}", address_for_log(uri ? uri : ""), error ? error->message : "");
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error("shell::window", "web process ended ({})",
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
}

struct DestroyData {
  std::weak_ptr<AppState> app;
  std::string label;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* d = static_cast<DestroyData*>(data);
  auto s = d->app.lock();
  if (!s) return;
  if (event == WEBKIT_LOAD_COMMITTED) return document_committed(*s, d->label);
  std::shared_ptr<WindowImpl> w;
  {
    std::lock_guard lock(s->mutex);
    if (auto it = s->windows.find(d->label); it != s->windows.end()) w = it->second;
  }
  if (!w) return;
  if (event == WEBKIT_LOAD_STARTED) w->start_load();
  if (event == WEBKIT_LOAD_FINISHED) w->end_load();
}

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
  auto* d = static_cast<DestroyData*>(data);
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
  auto* d = static_cast<DestroyData*>(data);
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

#ifdef SHELL_TEST_BUILD
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }
#endif

void on_destroy(GtkWidget*, gpointer p) {
  auto* d = static_cast<DestroyData*>(p);
  auto s = d->app.lock();
  if (!s) return;
  bool last = false;
  {
    std::lock_guard lock(s->mutex);
    if (auto it = s->windows.find(d->label); it != s->windows.end()) {
      it->second->detach();
      s->windows.erase(it);
    }
    last = s->windows.empty();
  }
  // Closing the last window ends the program.
  if (last) gtk_main_quit();
}

}  // namespace

void WindowImpl::build(AppHandle app) {
  auto st = app.raw();
  const auto& c = config_;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, c.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(c.width), static_cast<int>(c.height));
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(c.min_width.value_or(0));
    hints.min_height = static_cast<int>(c.min_height.value_or(0));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (c.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, c.resizable);
  gtk_window_set_decorated(window_, c.decorations);
  gtk_window_set_deletable(window_, c.closable);
  gtk_window_set_keep_above(window_, c.always_on_top);
  gtk_window_set_keep_below(window_, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, c.skip_taskbar);
  gtk_window_set_accept_focus(window_, c.focusable);
  gtk_window_set_focus_on_map(window_, c.focus);

  const auto& icon = st->context.default_icon;
  if (icon.width && icon.rgba.size() >= std::size_t(icon.width) * icon.height * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                              int(icon.height), int(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, pix);
    g_object_unref(pix);
  }

  gboolean automation = FALSE;
#ifdef SHELL_TEST_BUILD
  automation = webkit_web_context_is_automation_allowed(st->web_context);
#endif
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* target = new MessageTarget{st, weak_from_this()};
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::shell_ipc", G_CALLBACK(on_script_message), target,
      [](gpointer p, GClosure*) { delete static_cast<MessageTarget*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "shell_ipc", nullptr);
  auto* drag_target = new MessageTarget{st, weak_from_this()};
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::shell_drag", G_CALLBACK(on_drag_message), drag_target,
      [](gpointer p, GClosure*) { delete static_cast<MessageTarget*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "shell_drag", nullptr);

  // Our scripts go only into our own pages, never into a remote one.
  std::string allow = local_origin(*st) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string scripts = bridge_script(st->bridge_key);
  for (auto& p : st->core_plugins.items()) scripts += "\n" + p->page_script();
  for (auto& p : st->plugins.items()) scripts += "\n" + p->page_script();
  WebKitUserScript* us = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st->web_context, "user-content-manager",
                                       ucm, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(ucm);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect_data(
      view_, "load-changed", G_CALLBACK(on_load_changed), new DestroyData{st, c.label},
      [](gpointer p, GClosure*) { delete static_cast<DestroyData*>(p); }, GConnectFlags(0));
  g_signal_connect_data(
      view_, "decide-policy", G_CALLBACK(on_decide_policy), new DestroyData{st, c.label},
      [](gpointer p, GClosure*) { delete static_cast<DestroyData*>(p); }, GConnectFlags(0));
  g_signal_connect_data(
      view_, "create", G_CALLBACK(on_create_view), new DestroyData{st, c.label},
      [](gpointer p, GClosure*) { delete static_cast<DestroyData*>(p); }, GConnectFlags(0));
#ifdef SHELL_TEST_BUILD
  if (g_getenv("SHELL_BENCH_PAINT_FILE"))
    g_signal_connect(view_, "load-changed", G_CALLBACK(stamp_first_paint), nullptr);
#endif
#ifdef SHELL_TEST_BUILD
  // A WebDriver session closing its browsing context closes the window.
  if (automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), window_);
#endif
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, c.devtools.value_or(false));
  if (c.user_agent) webkit_settings_set_user_agent(settings, c.user_agent->c_str());
#ifdef SHELL_TEST_BUILD
  // Lets end-to-end tests read the page's console lines on standard output.
  if (g_getenv("SHELL_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // WebKit's generated camera and microphone, for machines without either.
  if (g_getenv("SHELL_MOCK_CAPTURE_DEVICES")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
#endif
  attach_media_permission(view_, local_origin(*st));
  // The web view shows the configured colour until the page paints.
  if (c.background_color) {
    GdkRGBA rgba{c.background_color->r / 255.0, c.background_color->g / 255.0, c.background_color->b / 255.0,
                 c.background_color->a / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  auto* closure_data = new DestroyData{st, c.label};
  g_signal_connect_data(
      window_, "destroy", G_CALLBACK(on_destroy), closure_data,
      [](gpointer p, GClosure*) { delete static_cast<DestroyData*>(p); }, GConnectFlags(0));

  std::string url = c.url;
  if (url.find("://") == std::string::npos)
    url = local_origin(*st) + "/" + (url.starts_with('/') ? url.substr(1) : url);
  webkit_web_view_load_uri(view_, url.c_str());

  gtk_widget_show_all(box);
  if (c.maximized) gtk_window_maximize(window_);
  if (c.fullscreen) gtk_window_fullscreen(window_);
  if (c.visible) gtk_widget_show(GTK_WIDGET(window_));
}

std::shared_ptr<WindowImpl> create_window(AppHandle app, const WindowConfig& config) {
  auto w = std::make_shared<WindowImpl>(app.raw(), config);
  w->build(app);
  return w;
}

}  // namespace shell
