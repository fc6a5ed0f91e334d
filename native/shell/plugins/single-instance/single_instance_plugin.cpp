#include "single_instance_plugin.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"
#include "shell/second_start.hpp"

namespace shell::plugins {
namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='aay' name='argv' direction='in'/>"
    "<arg type='ay' name='cwd' direction='in'/></method>"
    "</interface></node>";

struct Served {
  AppHandle app;
  SingleInstancePlugin::Callback callback;
};

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* served = static_cast<Served*>(data);
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    return;
  }
  // Arguments and directories are bytes, not necessarily UTF-8: they travel as byte strings.
  GVariant* argv_v = nullptr;
  GVariant* cwd_v = nullptr;
  g_variant_get(params, "(@aay@ay)", &argv_v, &cwd_v);
  std::vector<std::string> argv;
  gsize n = 0;
  const gchar** items = g_variant_get_bytestring_array(argv_v, &n);
  for (gsize i = 0; i < n; ++i) argv.emplace_back(items[i]);
  g_free(items);
  std::string dir = g_variant_get_bytestring(cwd_v);
  g_variant_unref(argv_v);
  g_variant_unref(cwd_v);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The plug-ins that listen see the arguments first, then the program's callback. No exception
  // may leave a bus callback.
  run_guarded(
      [&] {
        if (auto later = SecondStart::of(served->app)) later->hand_over(served->app, argv);
        if (served->callback) served->callback(served->app, argv, dir);
      },
      std::nullopt, "single-instance hand-over");
}

}  // namespace

std::string SingleInstancePlugin::bus_name(const std::string& identifier) {
  std::string s;
  for (char c : identifier) s.push_back((std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_');
  return s + ".SingleInstance";
}

std::string SingleInstancePlugin::object_path(const std::string& identifier) {
  std::string s = "/";
  for (char c : identifier) s.push_back(c == '.' ? '/' : (std::isalnum(static_cast<unsigned char>(c)) ? c : '_'));
  return s + "/SingleInstance";
}

Status SingleInstancePlugin::initialize(AppHandle& app, const json&) {
  const auto& id = app.context().config.identifier;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    // No session bus: nobody to hand over to, so this is the only instance.
    log::warn("shell::single_instance", "no session bus: {}", err ? err->message : "unknown");
    if (err) g_error_free(err);
    return {};
  }
  auto name = bus_name(id);
  auto path = object_path(id);
  // Served before the name is claimed, so a second start that finds the name finds the object too.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  auto* served = new Served{app, callback_};
  guint object = g_dbus_connection_register_object(
      bus, path.c_str(), info->interfaces[0], &vtable, served, [](gpointer p) { delete static_cast<Served*>(p); },
      &err);
  if (!object) {
    log::warn("shell::single_instance", "cannot serve {}: {}", kInterface, err ? err->message : "unknown");
    g_clear_error(&err);
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  guint32 code = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
  } else if (err) {
    log::warn("shell::single_instance", "RequestName failed: {}", err->message);
    g_clear_error(&err);
    return {};
  }
  // Primary owner (or already ours): the connection stays open for the life of the process.
  if (code == 1 || code == 4) return {};
  if (object) g_dbus_connection_unregister_object(bus, object);
  // Another instance runs: hand over and end, whether or not the call succeeds.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("aay"));
  for (const auto& a : app.args()) g_variant_builder_add_value(&b, g_variant_new_bytestring(a.c_str()));
  char* dir = g_get_current_dir();
  GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface, "ExecuteCallback",
                                            g_variant_new("(aay@ay)", &b, g_variant_new_bytestring(dir)), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  g_free(dir);
  if (r) g_variant_unref(r);
  if (err) {
    log::warn("shell::single_instance", "hand-over failed: {}", err->message);
    g_error_free(err);
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  app.exit(0);
}

}  // namespace shell::plugins
