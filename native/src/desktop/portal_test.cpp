#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "desktop.hpp"
#include "desktop_test_support.hpp"

namespace d = orva::desktop;
using orva::desktop::testing::ScratchDir;

namespace {

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method></interface></node>";

GDBusConnection* connect_bus() {
  return g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, nullptr);
}

// A stand-in for the desktop portal on the test's session bus, on a thread
// and connection of its own. Before its real answer it lets a second client
// send a forged one, which the caller must ignore.
class FakePortal {
 public:
  FakePortal(std::string uri, guint32 code, std::string forged_uri)
      : uri_(std::move(uri)), forged_uri_(std::move(forged_uri)), code_(code) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~FakePortal() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }
  bool ok() const { return owned_; }

 private:
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GDBusConnection* conn = connect_bus();
    forger_ = connect_bus();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    guint object = conn ? g_dbus_connection_register_object(conn, "/org/freedesktop/portal/desktop",
                                                            node->interfaces[0], &vtable, this, nullptr, nullptr)
                        : 0;
    if (GVariant* r = conn ? g_dbus_connection_call_sync(
                                 conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                           : nullptr) {
      guint32 reply = 0;
      g_variant_get(r, "(u)", &reply);
      owned_ = reply == 1;
      g_variant_unref(r);
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    while (!stop_) g_main_context_iteration(context_, TRUE);
    if (object) g_dbus_connection_unregister_object(conn, object);
    g_dbus_node_info_unref(node);
    if (forger_) g_object_unref(forger_);
    if (conn) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static GVariant* response(guint32 code, const std::string& uri) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
    return g_variant_new("(ua{sv})", code, &results);
  }

  static void on_call(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar* parent = nullptr;
    GVariant* options = nullptr;
    g_variant_get(params, "(&s@a{sv})", &parent, &options);
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string who = sender + 1;
    for (char& c : who)
      if (c == '.') c = '_';
    std::string handle = std::string("/org/freedesktop/portal/desktop/request/") + who + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    if (self->forger_)
      g_dbus_connection_emit_signal(self->forger_, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                    response(0, self->forged_uri_), nullptr);
    g_dbus_connection_flush_sync(self->forger_, nullptr, nullptr);
    g_dbus_connection_emit_signal(conn, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  response(self->code_, self->uri_), nullptr);
  }

  std::string uri_, forged_uri_;
  guint32 code_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GDBusConnection* forger_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false, owned_ = false;
  std::atomic<bool> stop_{false};
};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  }
  void TearDown() override { ::unsetenv("WAYLAND_DISPLAY"); }

  std::string write_png(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t red) {
    d::Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
    img.rgba[0] = red;
    auto png = d::encode_png(img);
    return "file://" + dir_.write(name, *png).string();
  }

  ScratchDir dir_;
};

TEST_F(Portal, AnswersTheImageAndIgnoresForgedResponses) {
  FakePortal portal(write_png("shot.png", 7, 5, 12), 0, write_png("forged.png", 3, 3, 99));
  ASSERT_TRUE(portal.ok());
  auto image = d::capture_first_screen();
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 7u);
  EXPECT_EQ(image->height, 5u);
  EXPECT_EQ(image->rgba[0], 12);
  // The portal's file is gone once read; the file a forged answer named is left alone.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "shot.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "forged.png"));
  write_png("shot.png", 7, 5, 12);
  auto answer = d::capture_screen();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "shot.png"));
}

TEST_F(Portal, RefusalsAndAbsence) {
  {
    FakePortal portal(write_png("shot.png", 2, 2, 0), 1, write_png("forged.png", 3, 3, 99));
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(d::capture_first_screen().error(), "screenshot was cancelled");
  }
  {
    FakePortal portal("https://example.org/x.png", 0, write_png("forged.png", 3, 3, 99));
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(d::capture_first_screen().error(), "screenshot portal answered a non-file address");
  }
  auto none = d::capture_first_screen();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().starts_with("screenshot portal: ")) << none.error();
}

}  // namespace
