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

namespace {

// A read-only window command: the window, its scale factor and the call's arguments.
using WindowAnswer = Result<json> (*)(GtkWindow* w, int scale, plugin_args::Reader& args);
struct WindowCommand {
  std::string_view name;
  WindowAnswer answer;
};

json flag(bool value) { return json(value); }

// A coordinate the page gave, as a pixel: a double out of int's range has no defined cast.
int pixel_of(double v) {
  constexpr double bound = 1 << 30;
  return static_cast<int>(std::clamp(v, -bound, bound));
}

Result<json> monitor_at_point(GtkWindow* w, int scale, plugin_args::Reader& args) {
  auto x = args.f64("x");
  auto y = args.f64("y");
  if (!args.ok()) return fail(args.error());
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  return monitor_json(gdk_display_get_monitor_at_point(display, pixel_of(*x / scale), pixel_of(*y / scale)));
}

Result<json> frame_extents(GtkWindow* w, int scale, bool size) {
  GdkRectangle frame{0, 0, 0, 0};
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gw, &frame);
  return size ? size_json(frame.width * scale, frame.height * scale) : point_json(frame.x * scale, frame.y * scale);
}

Result<json> not_here(std::string_view name) { return fail(fmt::format("{} is not supported on this platform", name)); }

constexpr WindowCommand kWindowCommands[] = {
    {"is_visible",
     [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_widget_get_visible(GTK_WIDGET(w))); }},
    {"is_maximized", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_is_maximized(w)); }},
    {"is_minimized",
     [](GtkWindow* w, int, auto&) -> Result<json> { return flag(state_of(w) & GDK_WINDOW_STATE_ICONIFIED); }},
    {"is_fullscreen",
     [](GtkWindow* w, int, auto&) -> Result<json> { return flag(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN); }},
    {"is_always_on_top",
     [](GtkWindow* w, int, auto&) -> Result<json> { return flag(state_of(w) & GDK_WINDOW_STATE_ABOVE); }},
    {"is_focused", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_is_active(w)); }},
    {"is_decorated", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_get_decorated(w)); }},
    {"is_resizable", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_get_resizable(w)); }},
    {"is_maximizable", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_get_resizable(w)); }},
    {"is_minimizable",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       return flag(gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL);
     }},
    {"is_closable", [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_window_get_deletable(w)); }},
    {"is_enabled",
     [](GtkWindow* w, int, auto&) -> Result<json> { return flag(gtk_widget_get_sensitive(GTK_WIDGET(w))); }},
    {"title",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       const char* t = gtk_window_get_title(w);
       return json(t ? t : "");
     }},
    {"scale_factor", [](GtkWindow*, int scale, auto&) -> Result<json> { return json(static_cast<double>(scale)); }},
    {"theme",
     [](GtkWindow*, int, auto&) -> Result<json> {
       gboolean dark = FALSE;
       gchar* theme = nullptr;
       g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
                    nullptr);
       bool is_dark = dark || (theme && g_str_has_suffix(theme, "-dark"));
       g_free(theme);
       return json(is_dark ? "dark" : "light");
     }},
    {"inner_size",
     [](GtkWindow* w, int scale, auto&) -> Result<json> {
       int width = 0, height = 0;
       gtk_window_get_size(w, &width, &height);
       return size_json(width * scale, height * scale);
     }},
    {"inner_position",
     [](GtkWindow* w, int scale, auto&) -> Result<json> {
       int x = 0, y = 0;
       if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gw, &x, &y);
       return point_json(x * scale, y * scale);
     }},
    {"outer_size", [](GtkWindow* w, int scale, auto&) { return frame_extents(w, scale, true); }},
    {"outer_position", [](GtkWindow* w, int scale, auto&) { return frame_extents(w, scale, false); }},
    {"cursor_position",
     [](GtkWindow* w, int scale, auto&) -> Result<json> {
       int x = 0, y = 0;
       if (!pointer_position(w, x, y)) return fail("no pointer device");
       return point_json(x * scale, y * scale);
     }},
    {"current_monitor",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
       return gw ? monitor_json(gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(w)), gw))
                 : json(nullptr);
     }},
    {"primary_monitor",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
       GdkMonitor* m = gdk_display_get_primary_monitor(display);
       if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
       return monitor_json(m);
     }},
    {"available_monitors",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
       json list = json::array();
       for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
         list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
       return list;
     }},
    {"monitor_from_point", monitor_at_point},
    {"internal_toggle_maximize",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       if (gtk_window_get_resizable(w)) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
       return json(nullptr);
     }},
    {"start_dragging",
     [](GtkWindow* w, int, auto&) -> Result<json> {
       int x = 0, y = 0;
       if (!pointer_position(w, x, y)) return fail("no pointer device");
       gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
       return json(nullptr);
     }},
    {"activity_name", [](GtkWindow*, int, auto&) { return not_here("activity_name"); }},
    {"scene_identifier", [](GtkWindow*, int, auto&) { return not_here("scene_identifier"); }},
};

const WindowCommand* find_window_command(std::string_view command) {
  for (const auto& entry : kWindowCommands)
    if (entry.name == command) return &entry;
  return nullptr;
}

Result<json> run_window_command(const WindowCommand& entry, GtkWindow* w, const json& a) {
  plugin_args::Reader args(a, entry.name);
  return entry.answer(w, gtk_widget_get_scale_factor(GTK_WIDGET(w)), args);
}

}  // namespace

std::optional<Result<json>> window_query(GtkWindow* w, std::string_view command, const json& args) {
  const WindowCommand* entry = find_window_command(command);
  if (!entry) return std::nullopt;
  return run_window_command(*entry, w, args);
}

namespace {

// The window named by `label`, the caller's when absent; a label of another kind is refused.
Result<std::shared_ptr<Window>> target_window(AppHandle& app, const InvokeMessage& m, std::string_view command) {
  plugin_args::Reader args(m.args, command);
  auto label = args.optional_text("label");
  if (!args.ok()) return fail(args.error());
  return app.get_window(label ? *label : m.window);
}

class WindowGroup : public Plugin {
 public:
  std::string name() const override { return "window"; }
  std::optional<Command> command(std::string_view command) override {
    if (command == "get_all_windows") {
      return Command{Runs::off_ui_thread, [](AppHandle& app, Invoke& call) {
                       json labels = json::array();
                       for (const auto& w : app.windows()) labels.push_back(w->label());
                       call.resolver.resolve(std::move(labels));
                     }};
    }
    const WindowCommand* entry = find_window_command(command);
    if (!entry) return std::nullopt;
    // Every other window command reads or changes the GTK window.
    return Command{Runs::on_ui_thread, [entry](AppHandle& app, Invoke& call) {
                     auto window = target_window(app, call.message, entry->name);
                     if (!window) return call.resolver.reject(window.error());
                     GtkWindow* gw = *window ? (*window)->gtk_window() : nullptr;
                     if (!gw) return call.resolver.reject("window not found");
                     call.resolver.answer(run_window_command(*entry, gw, call.message.args));
                   }};
  }
};

class WebviewGroup : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<WebviewGroup> commands[] = {
        {"get_all_webviews", Runs::off_ui_thread,
         [](WebviewGroup&, AppHandle& app, Invoke& call, auto&) {
           json list = json::array();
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
  static void with_view(AppHandle& app, Invoke& call, plugin_args::Reader& args, ViewAnswer answer) {
    auto window = target_window(app, call.message, args.command());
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
