#include "notification.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "plugin_args.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace shell::notification {

namespace {

std::string text_of(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Status close_notification(std::uint32_t id) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string m = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return fail(m);
  }
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "CloseNotification", g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!r) {
    std::string m = error ? error->message : "CloseNotification failed";
    if (error) g_error_free(error);
    return fail(m);
  }
  g_variant_unref(r);
  return {};
}

}  // namespace

Result<std::uint32_t> notify(const AppHandle& app, const std::string& title, const std::string& body,
                             const std::string& icon) {
  const std::string name = app ? app.context().config.product_name : "";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string m = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return fail(m);
  }
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "Notify",
                                                g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, icon.c_str(),
                                                              title.c_str(), body.c_str(), &actions, &hints, -1),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string m = error ? error->message : "Notify failed";
    if (error) g_error_free(error);
    return fail(m);
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

bool NotificationPlugin::on_invoke(AppHandle& app, Invoke& invoke) {
  auto parsed = parse_plugin_command(invoke.message.command);
  const std::string command = parsed ? parsed->command : invoke.message.command;
  Resolver resolver = invoke.resolver;
  const json& args = invoke.message.args;

  if (command == "is_permission_granted") return resolver.resolve(true), true;
  if (command == "request_permission" || command == "permission_state") return resolver.resolve("granted"), true;
  if (command == "check_permissions") return resolver.resolve("granted"), true;
  // Nothing is scheduled, kept or grouped on this desktop.
  if (command == "get_pending" || command == "get_active" || command == "list_channels")
    return resolver.resolve(json::array()), true;
  if (command == "register_action_types" || command == "register_listener" || command == "create_channel" ||
      command == "delete_channel")
    return resolver.resolve(nullptr), true;

  if (command == "notify" || command == "show" || command == "batch") {
    std::vector<json> items;
    if (command == "batch") {
      auto list = args.is_object() ? args.value("notifications", json()) : json();
      if (!list.is_array())
        return resolver.reject(invalid_args(command, "notifications", invalid_type(list, "a sequence"))), true;
      items.assign(list.begin(), list.end());
    } else {
      auto options = args.is_object() ? args.value("options", json()) : json();
      if (!options.is_object())
        return resolver.reject(invalid_args(command, "options", invalid_type(options, "struct NotificationData"))),
               true;
      items.push_back(options);
    }
    shell::runtime().spawn([app, items, resolver] {
      for (const auto& o : items) {
        auto id = notify(app, text_of(o, "title"), text_of(o, "body"), text_of(o, "icon"));
        if (!id) return resolver.reject(id.error());
      }
      resolver.resolve(nullptr);
    });
    return true;
  }

  if (command == "cancel" || command == "remove_active") {
    auto list = args.is_object() ? args.value("notifications", json::array()) : json::array();
    std::vector<std::uint32_t> ids;
    auto add = [&](const json& v) {
      if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll)
        ids.push_back(static_cast<std::uint32_t>(v.get<std::int64_t>()));
    };
    for (const auto& v : list) v.is_object() ? add(v.value("id", json())) : add(v);
    shell::runtime().spawn([ids, resolver] {
      for (auto id : ids) (void)close_notification(id);  // an id the server forgot is already gone
      resolver.resolve(nullptr);
    });
    return true;
  }
  return false;
}

std::unique_ptr<Plugin> init() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::notification
