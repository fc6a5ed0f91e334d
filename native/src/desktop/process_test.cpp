#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>

#include "desktop.hpp"
#include "desktop_test_support.hpp"
#include "shell/process.hpp"

namespace d = orva::desktop;
using orva::desktop::testing::ScopedPath;
using orva::desktop::testing::ScratchDir;
using namespace std::chrono_literals;

namespace {

struct FakeTool {
  const char* name;
  const char* script;  // body of /bin/sh script standing in for xdotool
  const char* title;
};

TEST(ActiveWindow, StandInTools) {
  const FakeTool tools[] = {
      {"blanks-and-newline", "printf '  Editor \\342\\200\\224 notes.txt\\n'", "Editor \xE2\x80\x94 notes.txt"},
      {"error-exit-with-title", "printf 'Title'; echo 'warning' >&2; exit 1", "Title"},
      {"only-stderr", "echo 'XGetWindowProperty failed' >&2; exit 1", ""},
      {"invalid-utf8", "printf 'Ti\\377tle'", ""},
      {"empty", "exit 0", ""},
      {"hangs", "printf partial; exec /bin/sleep 30", ""},
      {"checks-its-arguments",
       "[ \"$#\" = 2 ] && [ \"$1\" = getactivewindow ] && [ \"$2\" = getwindowname ] && echo ok", "ok"},
  };
  for (const FakeTool& tool : tools) {
    SCOPED_TRACE(tool.name);
    ScratchDir dir;
    dir.write("xdotool", std::string("#!/bin/sh\n") + tool.script + "\n", true);
    ScopedPath path(dir.path().string());
    auto window = d::active_window(500ms);
    EXPECT_EQ(window[0], "");
    EXPECT_EQ(window[1], tool.title);
  }
}

TEST(ActiveWindow, ToolMissing) {
  ScratchDir dir;
  ScopedPath path(dir.path().string());
  EXPECT_EQ(d::active_window(), (std::array<std::string, 2>{"", ""}));
  EXPECT_EQ(*d::commands::get_active_window(shell::json::object()), shell::json::array({"", ""}));
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return a;
}

// The real xdotool against a real X server: a window named by the test is made
// the active one the way a window manager announces it.
TEST(ActiveWindow, RealXdotool) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  if (!shell::run_captured({"xdotool", "version"}, 5s).started) GTEST_SKIP() << "xdotool not installed";

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const std::string title = "  Orva t\xC3\xA9st window ";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, title.size(),
                      title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
  xcb_map_window(c, w);
  xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
  xcb_atom_t supported[] = {active, atom(c, "_NET_WM_NAME")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2,
                      supported);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &w);
  xcb_flush(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: all of it applied

  auto window = d::active_window();
  EXPECT_EQ(window[0], "");
  EXPECT_EQ(window[1], "Orva t\xC3\xA9st window");

  xcb_delete_property(c, screen->root, active);
  xcb_destroy_window(c, w);
  xcb_flush(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  EXPECT_EQ(d::active_window()[1], "");
}

}  // namespace
