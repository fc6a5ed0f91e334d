#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "deep_link_plugin.hpp"
#include "lib/context.hpp"
#include "lib/setup.hpp"
#include "private_display.hpp"

using shell::json;

TEST(PagePayload, StringsAsWrittenOtherValuesWithoutOuterQuotes) {
  const std::pair<json, std::string> cases[] = {
      {"listening", "listening"},
      {"He said \"hi\" \\ then\nleft", "He said \"hi\" \\ then\nleft"},
      {"\"quoted\"", "\"quoted\""},
      {"", ""},
      {nullptr, "null"},
      {42, "42"},
      {json::array({"a"}), "[\"a\"]"},
  };
  for (const auto& [payload, text] : cases) EXPECT_EQ(orva::payload_text(payload), text) << payload.dump();
}

TEST(PagePayload, VoiceStatesByExactWord) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"listening", "Orva \u2014 listening", "Stop Listening"},
      {"thinking", "Orva \u2014 thinking", "Start Listening"},
      {"speaking", "Orva \u2014 speaking", "Start Listening"},
      {"idle", "Orva", "Start Listening"},
      {"Listening", "Orva", "Start Listening"},
      {"paused", "Orva", "Start Listening"},
      {" listening", "Orva", "Start Listening"},
  };
  for (const auto& [word, tooltip, label] : cases) {
    auto v = orva::voice_state_view(word);
    EXPECT_EQ(v.tooltip, tooltip) << word;
    EXPECT_EQ(v.label, label) << word;
  }
}

TEST(SetupParts, ApplicationMenuHasItsFourSubmenusAndNavigateKeys) {
  using namespace shell::menu;
  auto menu = orva::build_app_menu();
  ASSERT_TRUE(menu) << menu.error();
  auto describe = [](const Entry& e) -> std::string {
    if (std::holds_alternative<Separator>(e)) return "-";
    if (auto* p = std::get_if<PredefinedItem>(&e)) return "predefined:" + default_label(p->kind, "Orva");
    if (auto* i = std::get_if<std::shared_ptr<MenuItem>>(&e)) {
      auto& item = **i;
      return item.id() + ":" + item.label() + (item.accelerator() ? ":" + item.accelerator()->text : "");
    }
    return "submenu";
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (auto& e : (*menu)->entries) {
    auto& sub = *std::get<std::shared_ptr<Submenu>>(e);
    EXPECT_TRUE(sub.enabled);
    std::vector<std::string> entries;
    for (auto& x : sub.entries) entries.push_back(describe(x));
    got.emplace_back(sub.label, entries);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"Orva",
       {"predefined:About Orva", "-", "predefined:Services", "-", "predefined:Hide Orva", "predefined:Hide Others",
        "predefined:Show All", "-", "predefined:Quit Orva"}},
      {"Navigate",
       {"nav_talk:Talk:CmdOrCtrl+1", "nav_profile:Profile:CmdOrCtrl+2", "nav_account:Account:CmdOrCtrl+3",
        "nav_admin:Admin:CmdOrCtrl+Shift+A", "-", "menu_listen:Toggle Listening:Alt+Space"}},
      {"Edit",
       {"predefined:Undo", "predefined:Redo", "-", "predefined:Cut", "predefined:Copy", "predefined:Paste",
        "predefined:Select All"}},
      {"Window", {"predefined:Minimize", "predefined:Maximize", "-", "predefined:Bring All to Front"}},
  };
  EXPECT_EQ(got, want);
}

TEST(SetupParts, TrayPictureIsTheBlackWordmarkOnTransparent) {
  auto image = orva::decode_tray_picture();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 77u);
  EXPECT_EQ(image->height, 70u);
  ASSERT_EQ(image->rgba.size(), 77u * 70u * 4u);
  std::size_t ink = 0, clear = 0;
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    const auto* p = &image->rgba[i];
    if (p[3] == 0)
      ++clear;
    else if (p[3] == 255) {
      ++ink;
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << "opaque pixels are black";
    }
  }
  EXPECT_GT(ink, 100u);
  EXPECT_GT(clear, ink);
}

namespace {

// A shell application without windows, for the handlers' missing-window rules.
shell::App windowless_app() {
  auto ctx = orva::build_app_context(orva::embedded_assets());
  EXPECT_TRUE(ctx) << ctx.error();
  ctx->config.windows.clear();
  shell::Builder builder;
  auto app = builder.build(std::move(*ctx));
  EXPECT_TRUE(app) << app.error();
  return std::move(*app);
}

}  // namespace

TEST(Handlers, WithoutWindowMainNothingIsEmittedButQuitStillActs) {
  auto app = windowless_app();
  auto handle = app.handle();
  std::mutex m;
  std::condition_variable cv;
  int events = 0, sentinels = 0;
  for (auto name : {"orva://navigate", "orva://toggle"})
    handle.listen(name, [&](const shell::Event& e) {
      std::lock_guard lock(m);
      e.payload == "sentinel" ? ++sentinels : ++events;
      cv.notify_all();
    });
  for (auto id : {"nav_talk", "nav_profile", "nav_account", "nav_admin", "menu_listen", "open", "listen", "quit"})
    orva::handle_app_menu_event(handle, id);
  for (auto id : {"open", "listen", "nav_talk", "unknown"}) orva::handle_tray_menu_event(handle, id);
  orva::handle_toggle_shortcut(handle, {}, shell::plugins::ShortcutState::Pressed);
  // Anything the handlers emitted was queued before these, so once both have
  // arrived it has arrived too.
  for (auto name : {"orva://navigate", "orva://toggle"}) ASSERT_TRUE(handle.emit(name, "sentinel"));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return sentinels == 2; }));
    EXPECT_EQ(events, 0);
  }

  EXPECT_EXIT(orva::handle_tray_menu_event(handle, "quit"), ::testing::ExitedWithCode(0), "");
}

TEST(Handlers, VoiceStateSetsTheListenLabelWithoutATrayIcon) {
  auto app = windowless_app();
  auto handle = app.handle();
  auto item = *shell::menu::MenuItem::make("listen", "Start Listening", true);
  handle.manage(std::make_shared<orva::ListenItem>(item));
  orva::on_voice_state(handle, {"orva://voice-state", 1, "listening"});
  EXPECT_EQ(item->label(), "Stop Listening");
  orva::on_voice_state(handle, {"orva://voice-state", 2, "Listening"});
  EXPECT_EQ(item->label(), "Start Listening");
  handle.state<orva::ListenItem>()->poisoned = true;
  orva::on_voice_state(handle, {"orva://voice-state", 3, "listening"});
  EXPECT_EQ(item->label(), "Start Listening") << "a poisoned lock leaves the label";
}

// The whole hook, in a child process (the shell's loop never returns), with a
// configuration that has no window "main".
TEST(Setup, SucceedsWithoutWindowMain) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
  if (!test_display::start_private_display()) GTEST_SKIP() << "needs DISPLAY and Xvfb";
  auto home = std::filesystem::temp_directory_path() / ("setup-test-" + std::to_string(getpid()));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    auto ctx = orva::build_app_context(orva::embedded_assets());
    ctx->config.windows.clear();
    shell::Builder builder;
    builder.plugin(std::make_unique<shell::plugins::DeepLinkPlugin>());
    builder.plugin(std::make_unique<shell::plugins::GlobalShortcutPlugin>());
    builder.setup([fd = out[1]](shell::AppHandle& app) -> shell::Status {
      auto r = orva::setup_app(app);
      json report;
      report["ok"] = bool(r);
      report["error"] = r ? "" : r.error();
      auto listen = app.state<orva::ListenItem>();
      report["listen"] = listen ? listen->item->label() : "";
      auto tray = shell::tray::by_id(app, "orva-tray");
      report["tooltip"] = tray && tray->tooltip() ? *tray->tooltip() : "";
      report["vault"] = app.plugin("vault") != nullptr;
      auto* keys = app.plugin_as<shell::plugins::GlobalShortcutPlugin>("global-shortcut");
      report["shortcut"] = keys && keys->is_registered("Alt+Space");
      auto text = report.dump();
      (void)!write(fd, text.data(), text.size());
      std::_Exit(0);
    });
    auto app = builder.build(std::move(*ctx));
    if (app) app->run();
    std::_Exit(3);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The hook's desktop-entry registration runs in a child of its own that may still be writing under
  // the home for a moment after the hook's process has gone.
  std::error_code gone;
  for (int i = 0; i < 100 && std::filesystem::remove_all(home, gone) == static_cast<std::uintmax_t>(-1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  auto report = json::parse(text);
  EXPECT_TRUE(report["ok"].get<bool>()) << report["error"];
  EXPECT_EQ(report["listen"], "Start Listening");
  EXPECT_EQ(report["tooltip"], "Orva");
  EXPECT_TRUE(report["vault"].get<bool>());
  EXPECT_TRUE(report["shortcut"].get<bool>());
}
