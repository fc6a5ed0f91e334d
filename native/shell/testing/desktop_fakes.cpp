// Stand-ins for the desktop's tray host and notification server, for tests that
// drive the real program. One JSON object a line on standard output; commands
// one a line on standard input.
//
//   desktop_fakes watcher        owns org.kde.StatusNotifierWatcher
//     prints {"event":"ready"}, then {"event":"registered","service":..,"path":..}
//     "props"          -> {"Title":..,"IconName":..,"IconThemePath":..,"Id":..,"Status":..}
//     "menu"           -> {"items":[{"id":..,"label":..,"type":..,"enabled":..,"visible":..}]}
//     "click <label>"  -> sends a "clicked" event to the item with that label; {"clicked":label}
//   desktop_fakes notifications  owns org.freedesktop.Notifications
//     prints {"event":"ready"}, then {"event":"notify","app_name":..,"summary":..,"body":..,...} per call
//   desktop_fakes grab-alt-space another program holding Alt+Space on the X display
//     prints {"event":"ready"} once the grab is taken; holds it until standard input ends
#include <gio/gio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using json = nlohmann::json;

namespace {

// Set in main before the loop runs, and used by call() for outgoing requests; the grab mode leaves
// it null.
GDBusConnection* g_conn = nullptr;
GMainLoop* g_loop = nullptr;
// The most recent registration, overwriting an earlier one. An empty service name means no item
// has registered yet, which watcher_command checks before it calls out.
std::string g_item_service, g_item_path;

// The flush matters because standard output into a pipe is block-buffered, and a test waiting for
// its line would hang. dump() escapes newlines inside strings, so one object stays on one line.
void say(const json& j) {
  std::string line = j.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// ---- watcher ----

const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  // The argument may be an object path or a bus name. "/some/item" from sender ":1.42" is stored
  // as service ":1.42" with that path, while "org.example.Item" is stored as the service with the
  // default path "/StatusNotifierItem".
  if (g_str_equal(method, "RegisterStatusNotifierItem")) {
    const gchar* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    std::string a = arg ? arg : "";
    if (!a.empty() && a[0] == '/') {
      g_item_service = sender;
      g_item_path = a;
    } else {
      g_item_service = a;
      g_item_path = "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    say({{"event", "registered"}, {"service", g_item_service}, {"path", g_item_path}});
    return;
  }
  // RegisterStatusNotifierHost ends up here. It still needs its empty reply, or the caller would
  // wait until its own timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer) {
  if (g_str_equal(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
  // RegisteredStatusNotifierItems is the one declared property left. The builder is given its type
  // up front, so the result is a valid empty "as" when nothing has registered.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  // Joined without a separator because the path starts with a slash: ":1.42" and
  // "/StatusNotifierItem" give ":1.42/StatusNotifierItem".
  if (!g_item_service.empty()) g_variant_builder_add(&b, "s", (g_item_service + g_item_path).c_str());
  return g_variant_builder_end(&b);
}

// Blocks the main loop for up to five seconds, so incoming registrations wait meanwhile. A
// non-null result belongs to the caller, who must unref it; null means failure, with the reason in
// error_text if one was passed. A reply that does not match reply_type counts as a failure too.
GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
               GVariant* params, const char* reply_type, std::string* error_text) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(g_conn, dest.c_str(), path.c_str(), iface, method, params,
                                            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            5000, nullptr, &error);
  if (!r && error_text) *error_text = error ? error->message : "call failed";
  if (error) g_error_free(error);
  return r;
}

// Strings, object paths, booleans and 32-bit integers keep their natural JSON form. Other types
// become a string of GVariant text, so an "as" holding a and b turns into the single string "['a',
// 'b']". The caller keeps its reference to v.
json variant_to_json(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(v, nullptr);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return bool(g_variant_get_boolean(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  gchar* text = g_variant_print(v, FALSE);
  json out = text;
  g_free(text);
  return out;
}

// Asks the item where its menu object lives. On failure the result is empty and call() has filled
// in the error.
std::optional<std::string> menu_path(std::string* error) {
  GVariant* r = call(g_item_service, g_item_path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)", error);
  if (!r) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(r, "(v)", &inner);
  // Copied into a std::string because the character data belongs to inner, which is released next.
  std::string path = g_variant_get_string(inner, nullptr);
  g_variant_unref(inner);
  g_variant_unref(r);
  return path;
}

// Fetches the layout afresh on each use, so a menu changed by the program shows up in the next
// command. A JSON null means the request failed; an item with an empty menu gives an empty array
// instead.
json menu_items(std::string* error) {
  auto path = menu_path(error);
  if (!path) return nullptr;
  // Asks from the root (id 0) with no depth limit (-1) and no property filter. The reply holds a
  // revision and then the layout, itself an id, a property map and a child list, hence child 1 and
  // then child 2 below.
  GVariant* r = call(g_item_service, *path, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))", error);
  if (!r) return nullptr;
  GVariant* layout = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  json items = json::array();
  // Walks the top level alone; entries inside submenus are not listed and so cannot be clicked by
  // label.
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children travel as an array of variants, so the box has to be opened to reach the tuple. Box
    // and content are separate references, both released at the end of the pass.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    // Starting values for properties the item leaves out of its reply. A child that sends just
    // type "separator" comes out with an empty label, enabled and visible.
    json item = {{"id", id}, {"label", ""}, {"type", "standard"}, {"enabled", true}, {"visible", true}};
    GVariantIter it;
    const gchar* key;
    GVariant* value;
    g_variant_iter_init(&it, props);
    // The key is borrowed from props, but the value is a new reference to release on each pass.
    // Properties without a default above are added under their own names.
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
      item[key] = variant_to_json(value);
      g_variant_unref(value);
    }
    items.push_back(item);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  return items;
}

// Runs on the main loop and answers on standard output. In notifications mode nothing fills
// g_item_service, so a command there gets the "no item registered" error.
void watcher_command(const std::string& line) {
  std::string error;
  if (g_item_service.empty()) {
    say({{"error", "no item registered"}});
    return;
  }
  if (line == "props") {
    GVariant* r = call(g_item_service, g_item_path, "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})", &error);
    if (!r) {
      say({{"error", error}});
      return;
    }
    json out = json::object();
    GVariant* dict = g_variant_get_child_value(r, 0);
    GVariantIter it;
    const gchar* key;
    GVariant* value;
    g_variant_iter_init(&it, dict);
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
      out[key] = variant_to_json(value);
      g_variant_unref(value);
    }
    g_variant_unref(dict);
    g_variant_unref(r);
    say(out);
    return;
  }
  if (line == "menu") {
    auto items = menu_items(&error);
    if (items.is_null())
      say({{"error", error}});
    else
      say({{"items", items}});
    return;
  }
  // rfind with position 0 tests for a prefix. The label is the whole rest of the line, spaces
  // included: "click Open window" looks for "Open window".
  if (line.rfind("click ", 0) == 0) {
    auto label = line.substr(6);
    auto items = menu_items(&error);
    if (items.is_null()) {
      say({{"error", error}});
      return;
    }
    for (auto& item : items) {
      // With duplicate labels the first one wins. The enabled and visible flags are not consulted,
      // so a disabled entry is sent its event as well.
      if (item.value("label", "") != label) continue;
      auto path = menu_path(&error);
      // The arguments are the item id, the event name, a dummy data value and a zero timestamp.
      // Passing no reply type accepts whatever the item returns, and "clicked" is printed only
      // after that reply has arrived.
      GVariant* r =
          call(g_item_service, *path, "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", item["id"].get<int>(), "clicked", g_variant_new_int32(0), 0u), nullptr, &error);
      if (!r) {
        say({{"error", error}});
        return;
      }
      g_variant_unref(r);
      say({{"clicked", label}});
      return;
    }
    say({{"error", "no item labelled " + label}});
    return;
  }
  say({{"error", "unknown command " + line}});
}

// ---- notifications ----

const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// Goes up by one per Notify, including calls with a non-zero replaces_id, so a replacement gets a
// new id too.
guint32 g_next_id = 1;

void notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "Notify")) {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    gint32 timeout;
    // Indices follow the argument order in the XML; number 6, the hints map, is not reported.
    // Strings read with "&s" point into params and stay valid until the invocation is answered,
    // which is why say() comes first.
    GVariant* actions = g_variant_get_child_value(params, 5);
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 1, "u", &replaces);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    g_variant_get_child(params, 7, "i", &timeout);
    // The actions value counts array entries, not buttons. Since an action is sent as a key
    // followed by a label, two actions are reported as 4.
    say({{"event", "notify"},
         {"app_name", app},
         {"replaces_id", replaces},
         {"app_icon", icon},
         {"summary", summary},
         {"body", body},
         {"actions", g_variant_n_children(actions)},
         {"timeout", timeout}});
    g_variant_unref(actions);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
    return;
  }
  if (g_str_equal(method, "GetCapabilities")) {
    // The null terminator is required, as "^as" reads the array up to it.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    return;
  }
  if (g_str_equal(method, "GetServerInformation")) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    return;
  }
  // CloseNotification gets its empty reply here and prints no event.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Runs on the same thread as the D-Bus handlers, so the globals need no lock. End of input or a
// hang-up stops the loop, which lets a test end the program by closing the pipe.
gboolean on_stdin(GIOChannel* ch, GIOCondition cond, gpointer) {
  gchar* line = nullptr;
  gsize len = 0;
  GIOStatus st = g_io_channel_read_line(ch, &line, &len, nullptr, nullptr);
  if (st == G_IO_STATUS_EOF || (cond & G_IO_HUP)) {
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  if (line) {
    // The line still carries its terminator, which must go before the exact comparisons in
    // watcher_command: "menu\r\n" becomes "menu". Blank lines are ignored.
    std::string s(line);
    g_free(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) watcher_command(s);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// X lets one client at a time grab a given key and modifier combination on a window, so while this
// process holds it another program's attempt is refused.
int grab_alt_space() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Keycodes lie between 8 and 255, so the count is at most 248 and fits the request's 8-bit
  // field.
  auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  // The mapping is a flat table with keysyms_per_keycode entries per key, the first being the
  // unshifted symbol. With 7 per key and a lowest keycode of 8, k = 57 reads entry 399 and stands
  // for keycode 65. The loop goes on after a match, since several keys may produce a space.
  for (int k = 0; k < count; ++k) {
    if (syms[std::ptrdiff_t(k) * map->keysyms_per_keycode] != 0x20) continue;  // space
    auto cookie = xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_1, static_cast<xcb_keycode_t>(setup->min_keycode + k),
                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's verdict, so a refusal is noticed before "ready" is printed.
    if (auto* err = xcb_request_check(c, cookie)) {
      std::fprintf(stderr, "grab refused: %d\n", err->error_code);
      return 1;
    }
  }
  free(map);
  say({{"event", "ready"}});
  char buf[64];
  // Input is discarded; the read just blocks until it ends or fails. Disconnecting then releases
  // the grabs.
  while (read(0, buf, sizeof buf) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // Handled before the bus is opened, because this mode needs an X display and no session bus.
  if (mode == "grab-alt-space") return grab_alt_space();
  bool watcher = mode == "watcher";
  if (!watcher && mode != "notifications") {
    std::fprintf(stderr, "usage: %s watcher|notifications|grab-alt-space\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  g_conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_conn) {
    std::fprintf(stderr, "no session bus: %s\n", error ? error->message : "");
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher ? kWatcherXml : kNotificationsXml, nullptr);
  static GDBusInterfaceVTable vtable{};
  vtable.method_call = watcher ? watcher_call : notifications_call;
  // The notifications interface declares no properties, so it needs no getter.
  vtable.get_property = watcher ? watcher_property : nullptr;
  const char* path = watcher ? "/StatusNotifierWatcher" : "/org/freedesktop/Notifications";
  const char* name = watcher ? "org.kde.StatusNotifierWatcher" : "org.freedesktop.Notifications";
  // Registered ahead of the name request, so a client that sees the name appear finds the object
  // already in place.
  g_dbus_connection_register_object(g_conn, path, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  GVariant* r = g_dbus_connection_call_sync(g_conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 code = 0;
  if (r) {
    g_variant_get(r, "(u)", &code);
    g_variant_unref(r);
  }
  // A failed request leaves code at 0, so an unreachable bus daemon and a name held by someone
  // else end the same way.
  if (code != 1) {
    std::fprintf(stderr, "could not own %s\n", name);
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  // Printed after the name is owned, so a test that waits for it can start the program under test
  // without a race.
  say({{"event", "ready"}});
  g_main_loop_run(g_loop);
  return 0;
}
