#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <stdexcept>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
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
  xcb_keycode_t space() { return code_for(0x20); }
  xcb_keycode_t code_for(xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* map =
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int k = 0; k < count && !code; ++k)
      if (syms[std::ptrdiff_t(k) * map->keysyms_per_keycode] == sym)
        code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
    free(map);
    return code;
  }
  bool grab_alt_space() { return grab(XCB_MOD_MASK_1, 0x20); }
  bool grab(std::uint16_t mods, xcb_keysym_t sym) {
    auto cookie = xcb_grab_key_checked(conn, 1, root, mods, code_for(sym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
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

  ASSERT_EQ(key("space"), 0);       // Space alone is not the shortcut
  ASSERT_EQ(key("ctrl+space"), 0);  // nor with another modifier
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_TRUE(presses.wait_for(2));
  std::lock_guard lock(presses.mutex);
  ASSERT_EQ(presses.seen.size(), 2u);
  EXPECT_EQ(presses.seen[0].first, ShortcutState::Pressed);
  EXPECT_EQ(presses.seen[1].first, ShortcutState::Released);
  EXPECT_NE(presses.seen[0].second, std::this_thread::get_id());
}

// A handler that throws costs its press only: the X thread logs it and reads the next keys.
TEST_F(GlobalShortcut, AHandlerThatThrowsLeavesTheThreadReadingKeys) {
  Presses presses;
  auto record = presses.handler();
  ASSERT_TRUE(plugin.register_shortcut("Alt+Space",
                                       [record](shell::AppHandle& app, const Shortcut& s, ShortcutState state) mutable {
                                         record(app, s, state);
                                         if (state == ShortcutState::Pressed)
                                           throw std::runtime_error("handler failed");
                                       }));
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_TRUE(presses.wait_for(4));
  std::lock_guard lock(presses.mutex);
  EXPECT_EQ(presses.seen[3].first, ShortcutState::Released);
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
  EXPECT_EQ(r.error(),
            "failed to register the global shortcut Alt+Space: Alt+Space is already taken by another program");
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

// A grab of a key without Ctrl, Alt or Super would hand over what the user types
// in every other program; function keys alone are ordinary shortcuts.
TEST_F(GlobalShortcut, KeysWithoutAModifierAreRefusedFunctionKeysAside) {
  for (const char* text : {"A", "Space", "Enter", "Shift+A", "Shift+Tab", "Escape"}) {
    auto r = plugin.register_shortcut(text, [](auto&, auto&, auto) {});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), std::string("failed to register the global shortcut ") + text +
                             ": a global shortcut needs Ctrl, Alt or Super unless its key is a function key");
    EXPECT_FALSE(plugin.is_registered(text)) << text;
  }
  OtherClient other;
  EXPECT_TRUE(other.grab(0, 'a')) << "the plain key stayed free";
  for (const char* text : {"F5", "Shift+F12", "Ctrl+A", "Super+Shift+A", "Alt+Enter"}) {
    auto r = plugin.register_shortcut(text, [](auto&, auto&, auto) {});
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  }
}

// A caller that gave up waiting was told the registration failed: the grab must not
// appear afterwards, when the shortcut thread gets to the job.
TEST_F(GlobalShortcut, ARegistrationGivenUpOnNeverTakesTheKeys) {
  GlobalShortcutPlugin slow(std::chrono::milliseconds(300));
  shell::AppHandle none;
  ASSERT_TRUE(slow.initialize(none, nullptr));
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> once{false};
  // Handlers run on the shortcut thread: this one holds it until told to go on.
  ASSERT_TRUE(slow.register_shortcut("Alt+Space", [&, released](auto&, auto&, ShortcutState state) {
    if (state != ShortcutState::Pressed || once.exchange(true)) return;
    entered.set_value();
    released.wait();
  }));
  ASSERT_EQ(key("alt+space"), 0);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  auto r = slow.register_shortcut("Ctrl+Alt+K", [](auto&, auto&, auto) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to register the global shortcut Ctrl+Alt+K: the shortcut thread did not answer");
  release.set_value();
  // Answered in queue order: once this returns, the job given up on has had its turn.
  ASSERT_TRUE(slow.unregister_shortcut("Ctrl+Alt+J"));
  EXPECT_FALSE(slow.is_registered("Ctrl+Alt+K"));
  OtherClient other;
  EXPECT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 'k')) << "the keys stayed free";
}
