/*
 * Builds a GTK window around a WebKit view and carries scripts and callback results to its page.
 * Window changes go through on_ui() to the main thread. Scripts gather in pending_, which
 * pending_mutex_ guards together with the load and in-flight state; schedule_flush() posts
 * flush(), and a finished flush schedules the next. Load signals hold the queue back, and a new
 * document number makes older calls and completions void. Destroying the window takes it off the
 * app's map, and the last one to go ends the main loop.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <mutex>

#include "media_permission.hpp"
#include "navigation_policy.hpp"
#include "page_messages.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"
#include "test_hooks.hpp"
#include "window_impl.hpp"

namespace shell {

template <class F>
void WindowImpl::on_ui(F f) {
  // The shared pointer keeps the object alive until the task has run; window_ is tested at that
  // moment, not when the call was made.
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

// Scripts and callback calls queue per window and go to the page as one script once
// the page has run the last one: waking the web process, compiling and the rendering
// update after each script are the cost, not running.
template <class Add>
void WindowImpl::queue(Add add) {
  // The add function runs under this lock, so it may read document_ and change pending_ directly.
  // It returns false when it added nothing, and then no flush is due.
  std::lock_guard lock(pending_mutex_);
  if (!add(pending_)) return;
  if (auto dropped = pending_.take_dropped())
    log::warn("shell::window", "the page of {} does not keep up: {} of its oldest calls were dropped", label(),
              dropped);
  schedule_flush();
}

// Call with pending_mutex_ held. One flush at most is posted at a time; calls that come before it
// runs join the same batch. When the page is loading or has kMaxInFlight flushes unfinished,
// nothing is posted, and end_load() or the completion of a flush asks again.
void WindowImpl::schedule_flush() {
  if (flush_scheduled_ || loading_ || in_flight_ >= kMaxInFlight || pending_.empty()) return;
  flush_scheduled_ = true;
  auto self = shared_from_this();
  // Posted rather than called, since flush() takes the mutex the caller still holds.
  post_main([self] { self->flush(); });
}

namespace {
// What a flush needs when the page is done with it. The weak pointer lets the window go away
// meanwhile, and the number tells which document the flush was for.
struct FlushDone {
  std::weak_ptr<WindowImpl> window;
  std::uint64_t document;
};
}  // namespace

void WindowImpl::flush() {
  std::vector<std::string> scripts;
  std::uint64_t document = 0;
  {
    std::lock_guard lock(pending_mutex_);
    // Cleared before the early returns, or no later call could ever post a flush again.
    flush_scheduled_ = false;
    // Kept for after the load, or for when the page has run a flush.
    if (loading_ || in_flight_ >= kMaxInFlight) return;
    scripts = pending_.take();
    if (scripts.empty() || !view_) return;
    // Counted before the lock is released, so a script queued from here on already sees this flush
    // as in flight.
    ++in_flight_;
    document = document_;
  }
  // The page runs its scripts in order: the last one's end is the end of the flush. Its
  // result is not read (the callback never makes a script value).
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i)
    webkit_web_view_evaluate_javascript(view_, scripts[i].c_str(), static_cast<gssize>(scripts[i].size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  const auto& last = scripts.back();
  webkit_web_view_evaluate_javascript(
      view_, last.c_str(), static_cast<gssize>(last.size()), nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        // Takes ownership first, so the data is freed on each way out, also when the window is
        // gone.
        std::unique_ptr<FlushDone> done(static_cast<FlushDone*>(data));
        auto self = done->window.lock();
        if (!self) return;
        std::lock_guard lock(self->pending_mutex_);
        if (self->document_ != done->document) return;  // a new document has come since
        --self->in_flight_;
        self->schedule_flush();
      },
      new FlushDone{weak_from_this(), document});
}

void WindowImpl::eval(std::string script) {
  // The comma runs add_script() and then yields true: unlike deliver(), a script is not tied to a
  // document.
  queue([&](PageQueue& q) { return q.add_script(script), true; });
}

void WindowImpl::deliver(std::uint64_t callback, std::string_view value, std::uint64_t document) {
  queue([&](PageQueue& q) {
    // Compared under the lock queue() holds, so new_document() cannot come between the check and
    // the adding.
    if (document != document_) return false;  // its page is gone; a new one may reuse the callback
    q.add_call(callback, value);
    return true;
  });
}

std::uint64_t WindowImpl::document() {
  std::lock_guard lock(pending_mutex_);
  return document_;
}

// Number, queue and count change under one lock. With two flushes in flight the count drops to 0,
// and when their callbacks come late they find another document number and leave the count alone;
// otherwise they would take it below zero.
void WindowImpl::new_document() {
  std::lock_guard lock(pending_mutex_);
  ++document_;
  pending_.clear();
  loading_ = false;
  in_flight_ = 0;  // the old document may never finish its flushes
}

// From here scripts only gather, until new_document() or end_load() lifts the hold.
void WindowImpl::start_load() {
  std::lock_guard lock(pending_mutex_);
  loading_ = true;
}

void WindowImpl::end_load() {
  std::lock_guard lock(pending_mutex_);
  loading_ = false;
  // Sends what was queued during the load, as queue() could not post a flush then.
  schedule_flush();
}

void WindowImpl::begin_move() {
  if (!window_ || !held_press_) return;
  const Press p = *held_press_;
  // Used up before the drag starts, so one press begins one move at most; a second call without a
  // new press does nothing.
  held_press_.reset();
  gtk_window_begin_move_drag(window_, static_cast<gint>(p.button), static_cast<gint>(p.x_root),
                             static_cast<gint>(p.y_root), p.time);
}

namespace {

// Remembers the primary press the page may turn into a window move; WebKit still gets every event.
gboolean on_view_button(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (e->button != GDK_BUTTON_PRIMARY) return FALSE;
  // Double and triple clicks arrive as event types of their own and match neither branch, so they
  // leave the held press as it is.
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
  // A failed load ends the hold too, or the queued scripts would wait on.
  static_cast<WindowImpl*>(data)->end_load();
  // An address may carry a token in its path or query: its origin is enough to tell what failed.
  log::warn("shell::window", "page load failed: {}: {}", address_for_log(uri ? uri : ""), error ? error->message : "");
  // FALSE leaves the failure to WebKit's own handling.
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error("shell::window", "web process ended ({})",
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
}

// Signal data that names a window by its label, so a handler looks it up when the signal comes and
// finds nothing if it is gone. Each connection owns one, deleted by the function given with it.
struct WindowLabel {
  std::weak_ptr<AppState> app;
  std::string label;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* d = static_cast<WindowLabel*>(data);
  auto s = d->app.lock();
  if (!s) return;
  if (event == WEBKIT_LOAD_COMMITTED) return document_committed(*s, d->label);
  std::shared_ptr<WindowImpl> w;
  {
    // Only the lookup needs the state's mutex; the shared pointer keeps the window alive while
    // start_load() or end_load() takes the window's own lock.
    std::lock_guard lock(s->mutex);
    if (auto it = s->windows.find(d->label); it != s->windows.end()) w = it->second;
  }
  if (!w) return;
  if (event == WEBKIT_LOAD_STARTED) w->start_load();
  if (event == WEBKIT_LOAD_FINISHED) w->end_load();
}

void on_destroy(GtkWidget*, gpointer p) {
  auto* d = static_cast<WindowLabel*>(p);
  auto s = d->app.lock();
  if (!s) return;
  bool last = false;
  {
    std::lock_guard lock(s->mutex);
    if (auto it = s->windows.find(d->label); it != s->windows.end()) {
      // Before the erase, which may drop the last reference to the window.
      it->second->detach();
      s->windows.erase(it);
    }
    // Read under the same lock as the erase, so the answer matches the map this handler left
    // behind.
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
  // One limit is enough to set the hint, and the other becomes 0: a minimum width of 400 alone
  // gives 400 by 0.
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
  // Four bytes a pixel: a 32 by 32 icon needs 4096 bytes, and one with fewer is skipped, as the
  // pixbuf would read past its end.
  if (icon.width && icon.rgba.size() >= std::size_t(icon.width) * icon.height * 4) {
    // The pixbuf does not copy the pixels; it points into the icon held by the app's context.
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                              int(icon.height), int(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, pix);
    g_object_unref(pix);
  }

  const gboolean automation = automation_allowed(st->web_context);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  attach_page_messages(ucm, st, weak_from_this());

  // Our scripts go only into our own pages, never into a remote one.
  std::string allow = local_origin(*st) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // The bridge comes first, then the core plugins, then the others. The newlines keep a script
  // that ends in a line comment from swallowing the next one.
  std::string scripts = bridge_script(st->bridge_key);
  for (auto& p : st->core_plugins.items()) scripts += "\n" + p->page_script();
  for (auto& p : st->plugins.items()) scripts += "\n" + p->page_script();
  // Document start puts these scripts ahead of the page's own, and only the top frame gets them.
  WebKitUserScript* us = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  // These three properties can be set only while the view is being created.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st->web_context, "user-content-manager",
                                       ucm, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(ucm);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect_data(
      view_, "load-changed", G_CALLBACK(on_load_changed), new WindowLabel{st, c.label},
      [](gpointer p, GClosure*) { delete static_cast<WindowLabel*>(p); }, GConnectFlags(0));
  apply_navigation_policy(view_, st, c.label);
  attach_test_hooks(view_, window_, automation);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, c.devtools.value_or(false));
  if (c.user_agent) webkit_settings_set_user_agent(settings, c.user_agent->c_str());
  attach_media_permission(view_, local_origin(*st));
  // The web view shows the configured colour until the page paints.
  if (c.background_color) {
    // Channels from 0 to 255 become the 0 to 1 that GDK expects: 51 gives 0.2.
    GdkRGBA rgba{c.background_color->r / 255.0, c.background_color->g / 255.0, c.background_color->b / 255.0,
                 c.background_color->a / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  auto* closure_data = new WindowLabel{st, c.label};
  g_signal_connect_data(
      window_, "destroy", G_CALLBACK(on_destroy), closure_data,
      [](gpointer p, GClosure*) { delete static_cast<WindowLabel*>(p); }, GConnectFlags(0));

  // An address with "://" is loaded as it stands. Anything else is a path in the app's own origin,
  // and one leading slash is dropped, so "a.html" and "/a.html" lead to the same page.
  std::string url = c.url;
  if (url.find("://") == std::string::npos)
    url = local_origin(*st) + "/" + (url.starts_with('/') ? url.substr(1) : url);
  // Loading starts once the load handlers, the navigation policy and the settings are in place, so
  // they hold for the first page too.
  webkit_web_view_load_uri(view_, url.c_str());

  // Shows the box and what is in it but not the window, so a window configured as not visible
  // stays hidden. The size states come first, before the window appears.
  gtk_widget_show_all(box);
  if (c.maximized) gtk_window_maximize(window_);
  if (c.fullscreen) gtk_window_fullscreen(window_);
  if (c.visible) gtk_widget_show(GTK_WIDGET(window_));
}

std::shared_ptr<WindowImpl> create_window(AppHandle app, const WindowConfig& config) {
  // Building is a separate step because weak_from_this() yields an empty pointer until a shared
  // pointer owns the object.
  auto w = std::make_shared<WindowImpl>(app.raw(), config);
  w->build(app);
  return w;
}

}  // namespace shell
