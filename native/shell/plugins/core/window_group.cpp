#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <set>

#include "command_name.hpp"
#include "core_plugins.hpp"
#include "plugin_args.hpp"
#include "shell/app.hpp"

namespace shell::core {

namespace {

json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size_json(geo.width * s, geo.height * s)},
          {"position", point_json(geo.x * s, geo.y * s)},
          {"scaleFactor", s},
          {"workArea",
           {{"position", point_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}}}};
}

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

bool pointer_position(GtkWindow* w, int& x, int& y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return true;
}

}  // namespace

std::optional<Result<json>> window_query(GtkWindow* w, const std::string& command, const json& a) {
  GtkWidget* widget = GTK_WIDGET(w);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "is_visible") return json(static_cast<bool>(gtk_widget_get_visible(widget)));
  if (command == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(w)));
  if (command == "is_minimized") return json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen") return json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_always_on_top") return json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_focused") return json(static_cast<bool>(gtk_window_is_active(w)));
  if (command == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(w)));
  if (command == "is_resizable" || command == "is_maximizable")
    return json(static_cast<bool>(gtk_window_get_resizable(w)));
  if (command == "is_minimizable") return json(gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL);
  if (command == "is_closable") return json(static_cast<bool>(gtk_window_get_deletable(w)));
  if (command == "is_enabled") return json(static_cast<bool>(gtk_widget_get_sensitive(widget)));
  if (command == "title") {
    const char* t = gtk_window_get_title(w);
    return json(t ? t : "");
  }
  if (command == "scale_factor") return json(static_cast<double>(scale));
  if (command == "theme") {
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
                 nullptr);
    bool is_dark = dark || (theme && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return json(is_dark ? "dark" : "light");
  }
  if (command == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return size_json(width * scale, height * scale);
  }
  if (command == "inner_position") {
    int x = 0, y = 0;
    if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (command == "outer_size" || command == "outer_position") {
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(gw, &frame);
    return command == "outer_size" ? size_json(frame.width * scale, frame.height * scale)
                                   : point_json(frame.x * scale, frame.y * scale);
  }
  if (command == "cursor_position") {
    int x = 0, y = 0;
    if (!pointer_position(w, x, y)) return fail("no pointer device");
    return point_json(x * scale, y * scale);
  }
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (command == "current_monitor") {
    GdkWindow* gw = gtk_widget_get_window(widget);
    return gw ? monitor_json(gdk_display_get_monitor_at_window(display, gw)) : json(nullptr);
  }
  if (command == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return monitor_json(m);
  }
  if (command == "available_monitors") {
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  }
  if (command == "monitor_from_point") {
    plugin_args::Reader args(a, command);
    auto x = args.f64("x");
    auto y = args.f64("y");
    if (!args.ok()) return fail(args.error());
    return monitor_json(
        gdk_display_get_monitor_at_point(display, static_cast<int>(*x / scale), static_cast<int>(*y / scale)));
  }
  if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(w)) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    return json(nullptr);
  }
  if (command == "start_dragging") {
    int x = 0, y = 0;
    if (!pointer_position(w, x, y)) return fail("no pointer device");
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  }
  if (command == "activity_name" || command == "scene_identifier")
    return fail(command + " is not supported on this platform");
  return std::nullopt;
}

namespace {

// The window named by `label`, the caller's when absent; a label of another kind is refused.
Result<std::shared_ptr<Window>> target_window(AppHandle& app, const InvokeMessage& m, const std::string& command) {
  plugin_args::Reader args(m.args, command);
  auto label = args.optional_text("label");
  if (!args.ok()) return fail(args.error());
  return app.get_window(label ? *label : m.window);
}

class WindowGroup : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool on_invoke(AppHandle& app, Invoke& invoke) override {
    const auto command = command_of(invoke.message);
    const auto& r = invoke.resolver;
    if (command == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : app.windows()) labels.push_back(w->label());
      return r.resolve(std::move(labels)), true;
    }
    static const std::set<std::string> commands = {"activity_name",
                                                   "available_monitors",
                                                   "current_monitor",
                                                   "cursor_position",
                                                   "inner_position",
                                                   "inner_size",
                                                   "internal_toggle_maximize",
                                                   "is_always_on_top",
                                                   "is_closable",
                                                   "is_decorated",
                                                   "is_enabled",
                                                   "is_focused",
                                                   "is_fullscreen",
                                                   "is_maximizable",
                                                   "is_maximized",
                                                   "is_minimizable",
                                                   "is_minimized",
                                                   "is_resizable",
                                                   "is_visible",
                                                   "monitor_from_point",
                                                   "outer_position",
                                                   "outer_size",
                                                   "primary_monitor",
                                                   "scale_factor",
                                                   "scene_identifier",
                                                   "start_dragging",
                                                   "theme",
                                                   "title"};
    if (!commands.count(command)) return false;
    auto window = target_window(app, invoke.message, command);
    if (!window) return r.reject(window.error()), true;
    GtkWindow* gw = *window ? (*window)->gtk_window() : nullptr;
    if (!gw) return r.reject("window not found"), true;
    auto answer = window_query(gw, command, invoke.message.args);
    if (!answer) return false;
    *answer ? r.resolve(std::move(**answer)) : r.reject(answer->error());
    return true;
  }
};

class WebviewGroup : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  bool on_invoke(AppHandle& app, Invoke& invoke) override {
    const auto command = command_of(invoke.message);
    const auto& r = invoke.resolver;
    if (command == "get_all_webviews") {
      json list = json::array();
      for (const auto& w : app.windows()) list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return r.resolve(std::move(list)), true;
    }
    if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
      return false;
    auto window = target_window(app, invoke.message, command);
    if (!window) return r.reject(window.error()), true;
    WebKitWebView* view = *window ? (*window)->webview() : nullptr;
    if (!view) return r.reject("webview not found"), true;
    GtkWidget* widget = GTK_WIDGET(view);
    int scale = gtk_widget_get_scale_factor(widget);
    GtkAllocation alloc;
    gtk_widget_get_allocation(widget, &alloc);
    // The view fills its window, so it sits at the window's origin.
    if (command == "webview_position") return r.resolve(point_json(alloc.x * scale, alloc.y * scale)), true;
    if (command == "webview_size") return r.resolve(size_json(alloc.width * scale, alloc.height * scale)), true;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!webkit_settings_get_enable_developer_extras(settings))
      return r.reject("developer tools are not enabled"), true;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    bool open = g_object_get_data(G_OBJECT(view), "shell-devtools-open") != nullptr;
    open ? webkit_web_inspector_close(inspector) : webkit_web_inspector_show(inspector);
    g_object_set_data(G_OBJECT(view), "shell-devtools-open", open ? nullptr : GINT_TO_POINTER(1));
    r.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> window_group() { return std::make_unique<WindowGroup>(); }
std::unique_ptr<Plugin> webview_group() { return std::make_unique<WebviewGroup>(); }

}  // namespace shell::core
