// Wayland sessions give no client the screen's pixels; the desktop portal's
// Screenshot call does, answering through a Request object's Response signal
// with the URI of a PNG file it wrote.
#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "desktop.hpp"

namespace orva::desktop {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The desktop may ask the user the first time; give them time to answer.
constexpr auto kPortalAnswerBound = std::chrono::seconds(60);

struct Pending {
  std::string owner;  // unique name of the portal: only it may answer
  bool done = false;
  guint32 code = 2;
  std::string uri;
};

void on_response(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!sender || pending->owner != sender) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  pending->code = code;
  if (results) {
    const gchar* uri = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &uri) && uri) pending->uri = uri;
    g_variant_unref(results);
  }
  pending->done = true;
}

std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Runs with a main context of its own so the signal is dispatched here, on
// this worker, and never waits on the UI thread's loop.
shell::Result<std::string> portal_screenshot_uri() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return shell::fail("screenshot portal: " + take_message(error));
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus_ref(bus, &g_object_unref);

  GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kPortal),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!owner) return shell::fail("screenshot portal: " + take_message(error));
  Pending pending;
  const gchar* owner_name = nullptr;
  g_variant_get(owner, "(&s)", &owner_name);
  pending.owner = owner_name;
  g_variant_unref(owner);

  static std::atomic<unsigned> counter{0};
  const std::string token = fmt::format("orva{}_{}", ::getpid(), counter++);
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // drop ':'
  for (char& ch : sender)
    if (ch == '.') ch = '_';
  const std::string path = fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);

  // Subscribed before the call so an early answer is not missed.
  guint subscription =
      g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  GVariant* handle = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.portal.Screenshot",
                                                 "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                 G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!handle) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    return shell::fail("screenshot portal: " + take_message(error));
  }
  const gchar* handle_path = nullptr;
  g_variant_get(handle, "(&o)", &handle_path);
  if (path != handle_path) {
    // An older portal picks its own request path.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription =
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.portal.Request", "Response", handle_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &pending, nullptr);
  }
  g_variant_unref(handle);

  const auto deadline = std::chrono::steady_clock::now() + kPortalAnswerBound;
  GMainContext* context = g_main_context_get_thread_default();
  // A tick wakes the blocking loop so the bound is checked while nothing arrives.
  GSource* tick = g_timeout_source_new(200);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);
  while (!pending.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, TRUE);
  g_source_destroy(tick);
  g_source_unref(tick);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!pending.done) return shell::fail("screenshot portal did not answer");
  if (pending.code == 1) return shell::fail("screenshot was cancelled");
  if (pending.code != 0 || pending.uri.empty()) return shell::fail("screenshot portal refused the capture");
  return pending.uri;
}

}  // namespace

shell::Result<Image> capture_portal() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto uri = portal_screenshot_uri();
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!uri) return shell::fail(uri.error());

  if (!uri->starts_with("file://")) return shell::fail("screenshot portal answered a non-file address");
  gchar* file = g_filename_from_uri(uri->c_str(), nullptr, nullptr);
  if (!file) return shell::fail("screenshot portal answered an invalid address");
  std::ostringstream bytes;
  bool read = false;
  {
    std::ifstream in(file, std::ios::binary);
    if (in) read = static_cast<bool>(bytes << in.rdbuf());
  }
  // The portal wrote the picture for this call alone (the answer comes from its owner):
  // once read, it goes, and no screen image is left in the user's folders.
  ::unlink(file);
  g_free(file);
  if (!read) return shell::fail("cannot read the portal's screenshot");
  // The portal shoots the whole desktop; there is no monitor list to pick from.
  return decode_png(bytes.str());
}

}  // namespace orva::desktop
