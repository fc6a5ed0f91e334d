/*
 * Shows and closes desktop notifications through the session bus's notification service, and
 * answers the page's notification commands. Commands that show something first read their JSON
 * records into plain title, body and icon values, then send them one at a time, so malformed input
 * is refused before anything appears. Closing is lenient and always ends in success once it has
 * been given a list. The remaining commands return fixed answers, since this desktop has no
 * permission prompt, schedule or channels here. Bus calls block, which is why the commands run off
 * the UI thread.
 */
#include "notification.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"

namespace shell::notification {

namespace {

// The D-Bus call's reply, or the bus's own text of why there is none.
Result<GVariant*> call_server(const char* method, GVariant* params, const GVariantType* reply_type) {
  // The caller owns a successful reply and must unref it. The call waits at most 5000 ms, and a
  // reply that does not match reply_type is an error; a null type accepts any.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus) {
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", method, params, reply_type,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
  } else {
    // The bus call would have consumed the floating params. With no bus they are still ours, so
    // they are sunk and released to avoid a leak.
    g_variant_unref(g_variant_ref_sink(params));
  }
  if (reply) return reply;
  // The message is copied before the GError that holds it is freed.
  std::string text = error ? error->message : fmt::format("{} failed", method);
  if (error) g_error_free(error);
  return fail(text);
}

}  // namespace

Result<std::uint32_t> notify(const AppHandle& app, const std::string& title, const std::string& body,
                             const std::string& icon) {
  const std::string name = app ? app.context().config.product_name : "";
  // Both stay empty, but the Notify signature requires them; g_variant_new consumes the builders.
  // The 0 means that no earlier notification is replaced, and -1 leaves the display time to the
  // server.
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  auto reply = call_server("Notify",
                           g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, icon.c_str(), title.c_str(), body.c_str(),
                                         &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"));
  if (!reply) return fail(reply.error());
  guint32 id = 0;
  g_variant_get(*reply, "(u)", &id);
  g_variant_unref(*reply);
  return id;
}

namespace {

struct Notice {
  std::string title, body, icon;
};

// One notification's record; `key` names it in a failure.
std::optional<Notice> read_notice(const json& record, std::string_view key, plugin_args::Reader& args) {
  if (!record.is_object()) {
    args.fail(key, invalid_type(record, "struct NotificationData"));
    return std::nullopt;
  }
  // A nested reader for the record's own keys, given the same command name for its errors. A text
  // left out becomes an empty string, while a failed read is handed over to `args`, where the
  // caller looks for it.
  plugin_args::Reader fields(record, args.command());
  Notice notice{fields.optional_text("title").value_or(""), fields.optional_text("body").value_or(""),
                fields.optional_text("icon").value_or("")};
  if (!fields.ok()) {
    args.fail_with(fields.error());
    return std::nullopt;
  }
  return notice;
}

// Shows each of `notices` in turn; the first failure answers.
void show_all(AppHandle& app, const Resolver& resolver, const std::vector<Notice>& notices) {
  for (const auto& n : notices) {
    auto id = notify(app, n.title, n.body, n.icon);
    // Notifications already shown stay up: if the second of three fails, the first is visible, the
    // third is never sent and the command is rejected.
    if (!id) return resolver.reject(id.error());
  }
  resolver.resolve(nullptr);
}

void show_one(NotificationPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
  auto notice = read_notice(args.any("options"), "options", args);
  if (!notice) return call.resolver.reject(args.error());
  show_all(app, call.resolver, {std::move(*notice)});
}

// Every record of the "notifications" list, or none when one is refused (`args` holds why).
std::optional<std::vector<Notice>> read_batch(plugin_args::Reader& args) {
  auto list = args.any("notifications");
  if (!list.is_array()) {
    args.fail("notifications", invalid_type(list, "a sequence"));
    return std::nullopt;
  }
  // More would only flood the desktop: the batch is refused whole, nothing shown.
  if (list.size() > kMaxBatch) {
    args.fail_with(fmt::format("a batch holds at most {} notifications, not {}", kMaxBatch, list.size()));
    return std::nullopt;
  }
  std::vector<Notice> notices;
  // All records are read before the caller shows any, so one bad record refuses the batch with
  // nothing on screen.
  for (const auto& record : list) {
    auto notice = read_notice(record, "notifications", args);
    if (!notice) return std::nullopt;
    notices.push_back(std::move(*notice));
  }
  return notices;
}

// Closes the listed ids, each given as a number or as a record holding "id"; what is
// not an id is passed over, as an id the server forgot is (it is gone already).
void close_listed(NotificationPlugin&, AppHandle&, Invoke& call, plugin_args::Reader& args) {
  auto list = args.any("notifications");
  if (!list.is_array())
    return call.resolver.reject(invalid_args(args.command(), "notifications", invalid_type(list, "a sequence")));
  for (const auto& entry : list) {
    // A bare entry is wrapped to look like a record, 7 becoming {"id": 7}, so both forms go
    // through the same u32 check. The reader is local to the entry, so its error ends with it and
    // does not reject the command.
    const json record = entry.is_object() ? entry : json{{"id", entry}};
    plugin_args::Reader fields(record, args.command());
    if (auto id = fields.u32("id"))
      if (auto closed = call_server("CloseNotification", g_variant_new("(u)", *id), nullptr)) g_variant_unref(*closed);
  }
  call.resolver.resolve(nullptr);
}

// The answer is a template argument, so each instance is a plain function without captures and
// fits the constexpr table below.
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
         auto notices = read_batch(args);
         // Rejects and returns before show_all, so the call is answered exactly once on either
         // path.
         if (!notices) return call.resolver.reject(args.error());
         show_all(app, call.resolver, *notices);
       }},
      {"cancel", Runs::off_ui_thread, close_listed},
      {"remove_active", Runs::off_ui_thread, close_listed},
  };
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<NotificationPlugin>(); }

}  // namespace shell::notification
