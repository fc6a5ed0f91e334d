/*
 * Answers a page's questions about its windows and web views, and carries out a few window
 * actions, through GTK, GDK and WebKit. Two plug-ins each match a command name against a static
 * table; the matching entry finds its target through target_window, then passes the widget and its
 * integer scale factor to a small function whose Result becomes the reply. GTK 3 works in logical
 * units while the page is given pixels, so sizes and positions are multiplied by the scale on the
 * way out and divided on the way in. Entries that touch GTK are marked for the UI thread; the two
 * that only list labels run off it. window_query runs the same window table for a window the
 * caller already holds.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>

#include "core_plugins.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace shell::core {

namespace {

json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor becomes JSON null, so callers can pass a GDK lookup straight in. Everything is
// scaled by the monitor's own factor, not the asking window's: a logical 1920x1080 at (1920, 0)
// with factor 2 is reported as 3840x2160 at (3840, 0).
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  // A monitor may have no model, and a JSON string cannot be built from a null pointer. Both arms
  // are json because a conditional needs one common type.
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size_json(geo.width * s, geo.height * s)},
          {"position", point_json(geo.x * s, geo.y * s)},
          {"scaleFactor", s},
          {"workArea",
           {{"position", point_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}}}};
}

// A window that is not realized has no GdkWindow yet; it yields no state bits, so each test on the
// result reads false.
GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// Writes x and y only when it returns true. They are logical root coordinates, so a caller that
// answers the page must scale them, while one that hands them back to GTK must not.
bool pointer_position(GtkWindow* w, int& x, int& y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return true;
}

}  // namespace

namespace {

// The bool parameter matters: a masked state bit or a gboolean would otherwise reach the page as a
// number instead of true or false.
json flag(bool value) { return json(value); }

// A coordinate the page gave, as a pixel: a double out of int's range has no defined cast.
int pixel_of(double v) {
  // 1 << 30 is 1073741824, which fits a 32-bit int and is exact as a double. So 1e12 becomes
  // 1073741824, and 10.9 becomes 10 because the cast cuts towards zero.
  constexpr double bound = 1 << 30;
  return static_cast<int>(std::clamp(v, -bound, bound));
}

// The answers about one window: the GTK window, its scale factor and the call's arguments.
Result<json> is_visible(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_widget_get_visible(GTK_WIDGET(w))); }
Result<json> is_maximized(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_window_is_maximized(w)); }
// GTK 3 has a getter for maximized but none for iconified, fullscreen or above, so this and the
// next two read the GDK state bits and answer false before the window is realized.
Result<json> is_minimized(GtkWindow* w, int, plugin_args::Reader&) {
  return flag(state_of(w) & GDK_WINDOW_STATE_ICONIFIED);
}
Result<json> is_fullscreen(GtkWindow* w, int, plugin_args::Reader&) {
  return flag(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN);
}
Result<json> is_always_on_top(GtkWindow* w, int, plugin_args::Reader&) {
  return flag(state_of(w) & GDK_WINDOW_STATE_ABOVE);
}
Result<json> is_focused(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_window_is_active(w)); }
Result<json> is_decorated(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_window_get_decorated(w)); }
// Also serves is_maximizable in the table, in step with toggle_maximize, which leaves a window
// that cannot be resized alone.
Result<json> is_resizable(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_window_get_resizable(w)); }
// Derived from the type hint, as GTK 3 keeps no such property: a normal window answers true, a
// dialog or utility window false.
Result<json> is_minimizable(GtkWindow* w, int, plugin_args::Reader&) {
  return flag(gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL);
}
Result<json> is_closable(GtkWindow* w, int, plugin_args::Reader&) { return flag(gtk_window_get_deletable(w)); }
Result<json> is_enabled(GtkWindow* w, int, plugin_args::Reader&) {
  return flag(gtk_widget_get_sensitive(GTK_WIDGET(w)));
}

// A window without a title answers with an empty string, so the page gets text either way.
Result<json> title(GtkWindow* w, int, plugin_args::Reader&) {
  const char* t = gtk_window_get_title(w);
  return json(t ? t : "");
}

Result<json> scale_factor(GtkWindow*, int scale, plugin_args::Reader&) { return json(static_cast<double>(scale)); }

// A setting of the whole desktop, so the window is not consulted. Either sign is enough: with the
// dark preference off, "Adwaita-dark" still answers dark and "Adwaita" answers light.
Result<json> theme(GtkWindow*, int, plugin_args::Reader&) {
  // Must be gboolean, not bool: g_object_get writes a full int through this pointer.
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
               nullptr);
  bool is_dark = dark || (theme && g_str_has_suffix(theme, "-dark"));
  // g_object_get returned a copy that belongs to the caller. It is freed only after the suffix
  // test has read it; g_free accepts null.
  g_free(theme);
  return json(is_dark ? "dark" : "light");
}

// The size without the window manager's frame; outer_size includes it. At scale 2, a logical
// 800x600 is reported as 1600x1200.
Result<json> inner_size(GtkWindow* w, int scale, plugin_args::Reader&) {
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return size_json(width * scale, height * scale);
}

// The origin is in root coordinates. A window not yet realized answers (0, 0) rather than failing.
Result<json> inner_position(GtkWindow* w, int scale, plugin_args::Reader&) {
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gw, &x, &y);
  return point_json(x * scale, y * scale);
}

// The rectangle includes the window manager's decorations, in logical root coordinates. It stays
// all zero without a GdkWindow, so outer_size then answers 0x0.
GdkRectangle frame_of(GtkWindow* w) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gw, &frame);
  return frame;
}
Result<json> outer_size(GtkWindow* w, int scale, plugin_args::Reader&) {
  GdkRectangle frame = frame_of(w);
  return size_json(frame.width * scale, frame.height * scale);
}
Result<json> outer_position(GtkWindow* w, int scale, plugin_args::Reader&) {
  GdkRectangle frame = frame_of(w);
  return point_json(frame.x * scale, frame.y * scale);
}

Result<json> cursor_position(GtkWindow* w, int scale, plugin_args::Reader&) {
  int x = 0, y = 0;
  if (!pointer_position(w, x, y)) return fail("no pointer device");
  return point_json(x * scale, y * scale);
}

// Without a GdkWindow there is nothing to place on a monitor, and the answer is null, not an
// error.
Result<json> current_monitor(GtkWindow* w, int, plugin_args::Reader&) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw ? monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), gw))
            : json(nullptr);
}

Result<json> primary_monitor(GtkWindow* w, int, plugin_args::Reader&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // Some display backends name no primary monitor; the first one stands in. With no monitors at
  // all, m stays null and so does the answer.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return monitor_json(m);
}

Result<json> available_monitors(GtkWindow* w, int, plugin_args::Reader&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  json list = json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

Result<json> monitor_from_point(GtkWindow* w, int scale, plugin_args::Reader& args) {
  auto x = args.f64("x");
  auto y = args.f64("y");
  // Both coordinates are read before this one check, and it must come before they are dereferenced
  // below.
  if (!args.ok()) return fail(args.error());
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  // The page speaks in pixels, GDK in logical units: at scale 2, x = 3001 becomes 1500.5 and then
  // 1500. Dividing first keeps the fraction until the final cut.
  return monitor_json(gdk_display_get_monitor_at_point(display, pixel_of(*x / scale), pixel_of(*y / scale)));
}

// Maximizing is a request to the window manager, so the new state may show only after this has
// answered. A window that cannot be resized also answers null, unchanged.
Result<json> toggle_maximize(GtkWindow* w, int, plugin_args::Reader&) {
  if (gtk_window_get_resizable(w)) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  return json(nullptr);
}

Result<json> start_dragging(GtkWindow* w, int, plugin_args::Reader&) {
  int x = 0, y = 0;
  if (!pointer_position(w, x, y)) return fail("no pointer device");
  // x and y stay unscaled because GTK expects logical root coordinates here. The drag is tied to
  // mouse button 1, and GDK_CURRENT_TIME is used because no GDK event is at hand to give a
  // timestamp.
  gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  return json(nullptr);
}

Result<json> not_here(GtkWindow*, int, plugin_args::Reader& args) {
  return fail(fmt::format("{} is not supported on this platform", args.command()));
}

// The window named by `label`, the caller's when absent; a label of another kind is refused.
Result<std::shared_ptr<Window>> target_window(AppHandle& app, const InvokeMessage& m, plugin_args::Reader& args) {
  // Callers have two cases to check: an error Result, and a successful one holding a null pointer,
  // which they report as not found.
  auto label = args.optional_text("label");
  if (!args.ok()) return fail(args.error());
  return app.get_window(label ? *label : m.window);
}

class WindowGroup : public Plugin {
 public:
  // With `about`, every command answers about that window, whatever the call names (tests).
  explicit WindowGroup(GtkWindow* about = nullptr) : about_(about) {}
  std::string name() const override { return "window"; }
  // The table is static and constexpr, so its lambdas capture nothing and get the plug-in as an
  // argument. To add a window query, write a function of the WindowAnswer shape and list it here
  // through on_window.
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<WindowGroup> commands[] = {
        {"get_all_windows", Runs::off_ui_thread,
         [](WindowGroup&, AppHandle& app, Invoke& call, auto&) {
           json labels = json::array();
           for (const auto& w : app.windows()) labels.push_back(w->label());
           call.resolver.resolve(std::move(labels));
         }},
        {"is_visible", Runs::on_ui_thread, on_window<is_visible>},
        {"is_maximized", Runs::on_ui_thread, on_window<is_maximized>},
        {"is_minimized", Runs::on_ui_thread, on_window<is_minimized>},
        {"is_fullscreen", Runs::on_ui_thread, on_window<is_fullscreen>},
        {"is_always_on_top", Runs::on_ui_thread, on_window<is_always_on_top>},
        {"is_focused", Runs::on_ui_thread, on_window<is_focused>},
        {"is_decorated", Runs::on_ui_thread, on_window<is_decorated>},
        {"is_resizable", Runs::on_ui_thread, on_window<is_resizable>},
        {"is_maximizable", Runs::on_ui_thread, on_window<is_resizable>},
        {"is_minimizable", Runs::on_ui_thread, on_window<is_minimizable>},
        {"is_closable", Runs::on_ui_thread, on_window<is_closable>},
        {"is_enabled", Runs::on_ui_thread, on_window<is_enabled>},
        {"title", Runs::on_ui_thread, on_window<title>},
        {"scale_factor", Runs::on_ui_thread, on_window<scale_factor>},
        {"theme", Runs::on_ui_thread, on_window<theme>},
        {"inner_size", Runs::on_ui_thread, on_window<inner_size>},
        {"inner_position", Runs::on_ui_thread, on_window<inner_position>},
        {"outer_size", Runs::on_ui_thread, on_window<outer_size>},
        {"outer_position", Runs::on_ui_thread, on_window<outer_position>},
        {"cursor_position", Runs::on_ui_thread, on_window<cursor_position>},
        {"current_monitor", Runs::on_ui_thread, on_window<current_monitor>},
        {"primary_monitor", Runs::on_ui_thread, on_window<primary_monitor>},
        {"available_monitors", Runs::on_ui_thread, on_window<available_monitors>},
        {"monitor_from_point", Runs::on_ui_thread, on_window<monitor_from_point>},
        {"internal_toggle_maximize", Runs::on_ui_thread, on_window<toggle_maximize>},
        {"start_dragging", Runs::on_ui_thread, on_window<start_dragging>},
        {"activity_name", Runs::on_ui_thread, on_window<not_here>},
        {"scene_identifier", Runs::on_ui_thread, on_window<not_here>},
    };
    return find_handler(commands, *this, command);
  }

 private:
  using WindowAnswer = Result<json> (*)(GtkWindow* w, int scale, plugin_args::Reader& args);

  // Answers from the window the call names (each of these reads or changes the GTK window).
  template <WindowAnswer answer>
  static void on_window(WindowGroup& group, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
    // A fixed window skips the lookup entirely, so neither the label nor the app handle is looked
    // at. window_query depends on this.
    GtkWindow* gw = group.about_;
    if (!gw) {
      auto window = target_window(app, call.message, args);
      if (!window) return call.resolver.reject(window.error());
      gw = *window ? (*window)->gtk_window() : nullptr;
      if (!gw) return call.resolver.reject("window not found");
    }
    // The scale is read afresh for each call, since it can change when the window moves to another
    // monitor.
    call.resolver.answer(answer(gw, gtk_widget_get_scale_factor(GTK_WIDGET(gw)), args));
  }

  // Not owned: whoever passes it keeps the window alive. Null means that each call names its
  // window.
  GtkWindow* about_;
};

}  // namespace

// Call on the UI thread with a window that is not null; null would send the handler looking for a
// label. Returns nullopt for an unknown command.
std::optional<Result<json>> window_query(GtkWindow* w, std::string_view command, const json& args) {
  WindowGroup about(w);
  auto found = about.command(command);
  // The entry that runs off the UI thread lists the app's windows instead of asking about one, so
  // it is turned away too.
  if (!found || found->runs != Runs::on_ui_thread) return std::nullopt;
  std::optional<Result<json>> answer;
  // The resolver writes into the local answer by reference. That works because on_window replies
  // before it returns, so the answer is set by the time run comes back.
  Invoke call{{std::string(command), args}, Resolver([&answer](bool ok, json value) {
                if (ok)
                  answer = std::move(value);
                else
                  answer = fail(value.get<std::string>());
              })};
  // An empty handle is enough here, since a handler with a fixed window does not consult it.
  AppHandle app;
  found->run(app, call);
  return answer;
}

namespace {

class WebviewGroup : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<WebviewGroup> commands[] = {
        {"get_all_webviews", Runs::off_ui_thread,
         [](WebviewGroup&, AppHandle& app, Invoke& call, auto&) {
           json list = json::array();
           // Each window holds one view that shares its label, hence the same text twice.
           for (const auto& w : app.windows()) list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
           call.resolver.resolve(std::move(list));
         }},
        // The view fills its window, so it sits at the window's origin.
        {"webview_position", Runs::on_ui_thread,
         [](WebviewGroup&, AppHandle& app, Invoke& call, auto& args) {
           with_view(app, call, args, [](WebKitWebView*, GtkAllocation alloc, int scale) -> Result<json> {
             return point_json(alloc.x * scale, alloc.y * scale);
           });
         }},
        {"webview_size", Runs::on_ui_thread,
         [](WebviewGroup&, AppHandle& app, Invoke& call, auto& args) {
           with_view(app, call, args, [](WebKitWebView*, GtkAllocation alloc, int scale) -> Result<json> {
             return size_json(alloc.width * scale, alloc.height * scale);
           });
         }},
        {"internal_toggle_devtools", Runs::on_ui_thread,
         [](WebviewGroup&, AppHandle& app, Invoke& call, auto& args) {
           with_view(app, call, args, [](WebKitWebView* view, GtkAllocation, int) -> Result<json> {
             WebKitSettings* settings = webkit_web_view_get_settings(view);
             if (!webkit_settings_get_enable_developer_extras(settings)) return fail("developer tools are not enabled");
             WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
             // The flag is kept on the view itself, so each view toggles on its own. It starts out
             // absent, which counts as closed, and the first call opens the inspector.
             bool open = g_object_get_data(G_OBJECT(view), "shell-devtools-open") != nullptr;
             open ? webkit_web_inspector_close(inspector) : webkit_web_inspector_show(inspector);
             g_object_set_data(G_OBJECT(view), "shell-devtools-open", open ? nullptr : GINT_TO_POINTER(1));
             return json(nullptr);
           });
         }},
    };
    return find_handler(commands, *this, command);
  }

 private:
  // Answers from the web view named by `label` (the caller's when absent), with its allocation and scale.
  using ViewAnswer = Result<json> (*)(WebKitWebView* view, GtkAllocation alloc, int scale);
  // Counterpart of on_window for views. ViewAnswer is a plain function pointer, so the lambdas
  // passed in cannot capture; what they need comes as arguments.
  static void with_view(AppHandle& app, Invoke& call, plugin_args::Reader& args, ViewAnswer answer) {
    auto window = target_window(app, call.message, args);
    if (!window) return call.resolver.reject(window.error());
    WebKitWebView* view = *window ? (*window)->webview() : nullptr;
    if (!view) return call.resolver.reject("webview not found");
    GtkWidget* widget = GTK_WIDGET(view);
    GtkAllocation alloc;
    gtk_widget_get_allocation(widget, &alloc);
    call.resolver.answer(answer(view, alloc, gtk_widget_get_scale_factor(widget)));
  }
};

}  // namespace

std::unique_ptr<Plugin> window_group() { return std::make_unique<WindowGroup>(); }
std::unique_ptr<Plugin> webview_group() { return std::make_unique<WebviewGroup>(); }

}  // namespace shell::core
