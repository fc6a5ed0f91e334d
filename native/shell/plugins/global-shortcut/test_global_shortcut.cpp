#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "global_shortcut.hpp"
#include "private_display.hpp"

using shell::plugins::GlobalShortcutPlugin;
using shell::plugins::Shortcut;
using shell::plugins::ShortcutState;

namespace {

struct Presses {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<ShortcutState, std::thread::id>> seen;

  shell::plugins::ShortcutHandler handler() {
    return [this](shell::AppHandle&, const Shortcut&, ShortcutState state) {
      std::lock_guard lock(mutex);
      seen.emplace_back(state, std::this_thread::get_id());
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
  }
};

// Another program on the display: holds Alt+Space while it lives.
struct OtherClient {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  ~OtherClient() { xcb_disconnect(conn); }
  xcb_keycode_t space() {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* map = xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int k = 0; k < count && !code; ++k)
      if (syms[k * map->keysyms_per_keycode] == 0x20) code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
    free(map);
    return code;
  }
  bool grab_alt_space() {
    auto cookie = xcb_grab_key_checked(conn, 1, root, XCB_MOD_MASK_1, space(), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto* err = xcb_request_check(conn, cookie);
    free(err);
    return err == nullptr;
  }
};

class GlobalShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_display::start_private_display()) GTEST_SKIP() << "needs DISPLAY and Xvfb";
    shell::AppHandle none;
    ASSERT_TRUE(plugin.initialize(none, nullptr));
  }
  GlobalShortcutPlugin plugin;
};

int key(const char* combo) { return std::system((std::string("xdotool key ") + combo).c_str()); }

}  // namespace

TEST(ShortcutText, ParsesTheMenuLayerSyntax) {
  auto s = shell::plugins::parse_shortcut("Alt+Space");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->key, 0x20u);
  EXPECT_EQ(s->text, "Alt+Space");
  EXPECT_FALSE(shell::plugins::parse_shortcut("Alt+Nothing"));
  EXPECT_FALSE(shell::plugins::parse_shortcut("Hyper+A"));
}

TEST_F(GlobalShortcut, AltSpaceRunsTheHandlerOnTheShortcutThreadForPressAndRelease) {
  Presses presses;
  ASSERT_TRUE(plugin.register_shortcut("Alt+Space", presses.handler()));
  EXPECT_TRUE(plugin.is_registered("Alt+Space"));
  EXPECT_FALSE(plugin.is_registered("Ctrl+Space"));

  ASSERT_EQ(key("space"), 0);      // Space alone is not the shortcut
  ASSERT_EQ(key("ctrl+space"), 0);  // nor with another modifier
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_TRUE(presses.wait_for(2));
  std::lock_guard lock(presses.mutex);
  ASSERT_EQ(presses.seen.size(), 2u);
  EXPECT_EQ(presses.seen[0].first, ShortcutState::Pressed);
  EXPECT_EQ(presses.seen[1].first, ShortcutState::Released);
  EXPECT_NE(presses.seen[0].second, std::this_thread::get_id());
}

TEST_F(GlobalShortcut, WorksWithNumLockOn) {
  Presses presses;
  ASSERT_TRUE(plugin.register_shortcut("Alt+Space", presses.handler()));
  ASSERT_EQ(key("Num_Lock"), 0);
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_EQ(key("Num_Lock"), 0);
  EXPECT_TRUE(presses.wait_for(2));
}

TEST_F(GlobalShortcut, RefusedWhenAnotherProgramHoldsTheKeys) {
  OtherClient other;
  ASSERT_TRUE(other.grab_alt_space());
  auto r = plugin.register_shortcut("Alt+Space", [](auto&, auto&, auto) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to register the global shortcut Alt+Space: Alt+Space is already taken by another program");
  EXPECT_FALSE(plugin.is_registered("Alt+Space"));
}

TEST_F(GlobalShortcut, RegisteringTwiceFailsAndUnregisterFreesTheKeys) {
  ASSERT_TRUE(plugin.register_shortcut("Alt+Space", [](auto&, auto&, auto) {}));
  EXPECT_FALSE(plugin.register_shortcut("Alt+Space", [](auto&, auto&, auto) {}));
  {
    OtherClient other;
    EXPECT_FALSE(other.grab_alt_space());
  }
  ASSERT_TRUE(plugin.unregister_shortcut("Alt+Space"));
  EXPECT_FALSE(plugin.is_registered("Alt+Space"));
  OtherClient other;
  EXPECT_TRUE(other.grab_alt_space());
}
