#include "notification.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/app.hpp"
#include "shell/args.hpp"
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

namespace {

// Shows each of `items` in turn on the run time; the first failure answers.
void show_all(AppHandle& app, const Resolver& resolver, std::vector<json> items) {
  shell::runtime().spawn([app, items = std::move(items), resolver] {
    for (const auto& o : items) {
      auto id = notify(app, text_of(o, "title"), text_of(o, "body"), text_of(o, "icon"));
      if (!id) return resolver.reject(id.error());
    }
    resolver.resolve(nullptr);
  });
}

void show_one(NotificationPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
  auto options = args.any("options");
  if (!options.is_object())
    return call.resolver.reject(
        invalid_args(args.command(), "options", invalid_type(options, "struct NotificationData")));
  show_all(app, call.resolver, {std::move(options)});
}

// Closes the listed ids, each given as a number or as a record holding "id".
void close_listed(NotificationPlugin&, AppHandle&, Invoke& call, plugin_args::Reader& args) {
  auto list = args.any("notifications");
  std::vector<std::uint32_t> ids;
  auto add = [&](const json& v) {
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll)
      ids.push_back(static_cast<std::uint32_t>(v.get<std::int64_t>()));
  };
  for (const auto& v : list) v.is_object() ? add(v.value("id", json())) : add(v);
  shell::runtime().spawn([ids, resolver = call.resolver] {
    for (auto id : ids) (void)close_notification(id);  // an id the server forgot is already gone
    resolver.resolve(nullptr);
  });
}

template <auto Value>
void answer_with(NotificationPlugin&, AppHandle&, Invoke& call, plugin_args::Reader&) {
  call.resolver.resolve(Value());
}
json granted() { return "granted"; }
json yes() { return true; }
json none() { return nullptr; }
json empty_list() { return json::array(); }

}  // namespace

bool NotificationPlugin::on_invoke(AppHandle& app, std::string_view command, Invoke& call) {
  static constexpr Handler<NotificationPlugin> commands[] = {
      {"is_permission_granted", answer_with<yes>},
      {"request_permission", answer_with<granted>},
      {"permission_state", answer_with<granted>},
      {"check_permissions", answer_with<granted>},
      // Nothing is scheduled, kept or grouped on this desktop.
      {"get_pending", answer_with<empty_list>},
      {"get_active", answer_with<empty_list>},
      {"list_channels", answer_with<empty_list>},
      {"register_action_types", answer_with<none>},
      {"register_listener", answer_with<none>},
      {"create_channel", answer_with<none>},
      {"delete_channel", answer_with<none>},
      {"notify", show_one},
      {"show", show_one},
      {"batch",
       [](NotificationPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
         auto list = args.any("notifications");
         if (!list.is_array())
           return call.resolver.reject(invalid_args("batch", "notifications", invalid_type(list, "a sequence")));
         show_all(app, call.resolver, std::vector<json>(list.begin(), list.end()));
       }},
      {"cancel", close_listed},
      {"remove_active", close_listed},
  };
  return run_handler(commands, *this, app, command, call);
}

std::unique_ptr<Plugin> init() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::notification
