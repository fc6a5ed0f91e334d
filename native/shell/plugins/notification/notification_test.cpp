#include <gtest/gtest.h>

#include "fake_bus.hpp"
#include "notification.hpp"
#include "plugin_test_util.hpp"

using shell::json;
namespace nt = shell::notification;

namespace {

// The eight inputs of Notify stand in the order of the tuples the tests compare with, and its one
// output is the id that notify answers.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// FALSE leaves out type annotations, so an empty string array prints as [] and not as @as []. The
// text GLib returns belongs to the caller, hence the copy before g_free.
std::string printed(GVariant* v) {
  gchar* s = g_variant_print(v, FALSE);
  std::string out = s;
  g_free(s);
  return out;
}

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bus has to run before the service can claim its name on it.
    ASSERT_TRUE(fake_bus::start_private_session_bus());
    server =
        std::make_unique<fake_bus::Service>("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kXml,
                                            [this](const std::string& method, GVariant*) -> GVariant* {
                                              // Notify answers the raised counter;
                                              // CloseNotification has no output, so it gets no
                                              // value.
                                              return method == "Notify" ? g_variant_new("(u)", ++next_id) : nullptr;
                                            });
    ASSERT_TRUE(server->owned());
    ASSERT_TRUE(owner);
  }
  std::unique_ptr<shell::App> owner = plugin_test::make_app("org.example.notification-test", "Example");
  // Members are initialised in declaration order, so this must stay below owner. If owner is null
  // the handle is left empty, and SetUp reports the failure.
  shell::AppHandle app = owner ? owner->handle() : shell::AppHandle{};
  std::unique_ptr<fake_bus::Service> server;
  // Raised before use, so the first id is 41. GoogleTest builds a new fixture for each test, which
  // starts the count again.
  std::uint32_t next_id = 40;
};

TEST_F(NotificationTest, NotifySendsTitleAndBodyAndAnswersTheServersId) {
  auto id = nt::notify(app, "Example", "Your summary is ready — 3 items");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, 41u);
  auto calls = server->calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(printed(calls[0].params), "('Example', 0, '', 'Example', 'Your summary is ready — 3 items', [], {}, -1)");
}

TEST_F(NotificationTest, PageCommands) {
  nt::NotificationPlugin plugin;
  auto a = plugin_test::call(plugin, "notify", {{"options", {{"title", "T"}, {"body", "B"}}}}, app);
  ASSERT_TRUE(a.ok) << a.error();
  ASSERT_TRUE(plugin_test::call(plugin, "batch", {{"notifications", {{{"title", "1"}}, {{"title", "2"}}}}}, app).ok);
  // One call from "notify" and two from "batch" make three.
  auto calls = server->calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(printed(calls[0].params), "('Example', 0, '', 'T', 'B', [], {}, -1)");
  json many = json::array();
  // The bound is inclusive: i runs from 0 to 20 and makes 21 records, one more than the limit.
  for (std::size_t i = 0; i <= nt::kMaxBatch; ++i) many.push_back({{"title", std::to_string(i)}});
  EXPECT_EQ(plugin_test::call(plugin, "batch", {{"notifications", many}}, app).error(),
            "a batch holds at most 20 notifications, not 21");
  ASSERT_TRUE(plugin_test::call(plugin, "cancel", {{"notifications", {41}}}, app).ok);
  // Recorded calls add up over the test, so the cancel is the fourth, after three Notify calls.
  EXPECT_EQ(server->calls(4).back().method, "CloseNotification");

  EXPECT_EQ(plugin_test::call(plugin, "is_permission_granted", json::object(), app).value, true);
  EXPECT_EQ(plugin_test::call(plugin, "request_permission", json::object(), app).value, "granted");
  EXPECT_EQ(plugin_test::call(plugin, "permission_state", json::object(), app).value, "granted");
  EXPECT_EQ(plugin_test::call(plugin, "get_active", json::object(), app).value, json::array());
  EXPECT_FALSE(plugin_test::call(plugin, "vibrate", json::object(), app).handled);
}

// Sends malformed arguments and compares the exact error texts. Two batch cases put a good record
// before the bad one, so a batch that showed records while still reading them would leave a Notify
// call behind.
TEST_F(NotificationTest, RefusedRecordsShowNothing) {
  nt::NotificationPlugin plugin;
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"notify", json::object(),
       "invalid args `options` for command `notify`: invalid type: null, expected struct NotificationData"},
      {"show",
       {{"options", {{"title", 3}}}},
       "invalid args `title` for command `show`: invalid type: integer `3`, expected a string"},
      {"batch",
       {{"notifications", {{{"title", "shown?"}}, {{"body", false}}}}},
       "invalid args `body` for command `batch`: invalid type: boolean `false`, expected a string"},
      {"batch",
       {{"notifications", {{{"title", "shown?"}}, "x"}}},
       "invalid args `notifications` for command `batch`: invalid type: string \"x\", expected struct "
       "NotificationData"},
      {"batch",
       {{"notifications", {{"title", "x"}}}},
       "invalid args `notifications` for command `batch`: invalid type: map, expected a sequence"},
      {"cancel",
       {{"notifications", 41}},
       "invalid args `notifications` for command `cancel`: invalid type: integer `41`, expected a sequence"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plugin_test::call(plugin, c.command, c.args, app).error(), c.error) << c.command;
  // The next call the server sees is the one after them: none of them reached it.
  ASSERT_TRUE(plugin_test::call(plugin, "cancel", {{"notifications", {"x", -1, {{"id", 7}}}}}, app).ok);
  // Of the three entries, "x" and -1 lead to no call; only the object with id 7 does. A single
  // recorded call therefore also proves that the refused commands sent nothing.
  auto calls = server->calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "CloseNotification");
  EXPECT_EQ(printed(calls[0].params), "(7,)");
}

// Uses no fixture, so nothing on the bus owns the notification name and the call has to come back
// as an error.
TEST(NotificationWithoutServer, FailsWithTheBusText) {
  ASSERT_TRUE(fake_bus::start_private_session_bus());
  auto id = nt::notify({}, "Example", "nobody listens");
  ASSERT_FALSE(id);
  // Looks only for the service name, so the rest of the wording may vary.
  EXPECT_NE(id.error().find("org.freedesktop.Notifications"), std::string::npos) << id.error();
}

}  // namespace
