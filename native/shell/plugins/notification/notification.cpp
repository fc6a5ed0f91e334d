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

// Shows each of `items` in turn; the first failure answers.
void show_all(AppHandle& app, const Resolver& resolver, const std::vector<json>& items) {
  for (const auto& o : items) {
    auto id = notify(app, text_of(o, "title"), text_of(o, "body"), text_of(o, "icon"));
    if (!id) return resolver.reject(id.error());
  }
  resolver.resolve(nullptr);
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
  for (auto id : ids) (void)close_notification(id);  // an id the server forgot is already gone
  call.resolver.resolve(nullptr);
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

std::optional<Command> NotificationPlugin::command(std::string_view command) {
  static constexpr Handler<NotificationPlugin> commands[] = {
      {"is_permission_granted", Runs::off_ui_thread, answer_with<yes>},
      {"request_permission", Runs::off_ui_thread, answer_with<granted>},
      {"permission_state", Runs::off_ui_thread, answer_with<granted>},
      {"check_permissions", Runs::off_ui_thread, answer_with<granted>},
      // Nothing is scheduled, kept or grouped on this desktop.
      {"get_pending", Runs::off_ui_thread, answer_with<empty_list>},
      {"get_active", Runs::off_ui_thread, answer_with<empty_list>},
      {"list_channels", Runs::off_ui_thread, answer_with<empty_list>},
      {"register_action_types", Runs::off_ui_thread, answer_with<none>},
      {"register_listener", Runs::off_ui_thread, answer_with<none>},
      {"create_channel", Runs::off_ui_thread, answer_with<none>},
      {"delete_channel", Runs::off_ui_thread, answer_with<none>},
      {"notify", Runs::off_ui_thread, show_one},
      {"show", Runs::off_ui_thread, show_one},
      {"batch", Runs::off_ui_thread,
       [](NotificationPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
         auto list = args.any("notifications");
         if (!list.is_array())
           return call.resolver.reject(invalid_args("batch", "notifications", invalid_type(list, "a sequence")));
         // More would only flood the desktop: the batch is refused whole, nothing shown.
         if (list.size() > kMaxBatch)
           return call.resolver.reject(
               fmt::format("a batch holds at most {} notifications, not {}", kMaxBatch, list.size()));
         show_all(app, call.resolver, std::vector<json>(list.begin(), list.end()));
       }},
      {"cancel", Runs::off_ui_thread, close_listed},
      {"remove_active", Runs::off_ui_thread, close_listed},
  };
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::notification
