#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "fake_bus.hpp"
#include "opener_plugin.hpp"
#include "plugin_test_util.hpp"
#include "shell/runtime.hpp"

using shell::json;
namespace fs = std::filesystem;

namespace {

shell::Scope page_scope() {
  return {{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}}, json{{"url", "https://*"}}},
          {}};
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("opener-test-" + std::to_string(getpid()));
    fs::create_directories(dir / "bin");
    // A stand-in xdg-open that writes each argument it got on a line of its own.
    std::ofstream(dir / "bin" / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" << (dir / "opened").string() << "\"\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
    old_path = getenv("PATH");
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  std::string wait_opened(std::size_t lines) {
    for (int i = 0; i < 500; ++i) {
      auto text = slurp(dir / "opened");
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return slurp(dir / "opened");
  }
  fs::path dir;
  std::string old_path;
  shell::opener::OpenerPlugin plugin{page_scope()};
};

TEST_F(OpenerTest, OpensOnlyAddressesOfTheGlobalScope) {
  for (const char* url : {"mailto:ada@example.org", "tel:+15550100", "http://example.org/", "https://example.org/x"}) {
    auto a = plugin_test::call(plugin, "open_url", {{"url", url}});
    EXPECT_TRUE(a.ok) << url << ": " << a.error();
  }
  // Each address has a child of its own, so they may write in any order.
  auto opened = wait_opened(4);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = opened.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(opened.substr(at, end - at));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"http://example.org/", "https://example.org/x", "mailto:ada@example.org",
                                             "tel:+15550100"}));
  for (const char* url : {"file:///etc/passwd", "ftp://example.org/", "javascript:alert(1)", "HTTPS://example.org/",
                          " https://example.org/", ""}) {
    auto a = plugin_test::call(plugin, "open_url", {{"url", url}});
    EXPECT_FALSE(a.ok) << url;
    EXPECT_EQ(a.error(), std::string("Not allowed to open url ") + url);
  }
  shell::Scope denied = page_scope();
  denied.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(shell::opener::url_allowed(denied, "https://blocked.example/a"));
  EXPECT_TRUE(shell::opener::url_allowed(denied, "https://example.org/a"));
}

TEST_F(OpenerTest, AddressIsOneArgumentNeverShellText) {
  const std::string url = "https://example.org/a b?q=$(touch " + (dir / "pwned").string() + ")&x='y';z=`id`";
  ASSERT_TRUE(plugin_test::call(plugin, "open_url", {{"url", url}}).ok);
  EXPECT_EQ(wait_opened(1), url + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // The child has been reaped: no child of this process is left, not even a zombie.
  auto children = [] {
    std::string all;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) all += slurp(task.path() / "children");
    return all;
  };
  std::string left = children();
  for (int i = 0; i < 1000 && !left.empty(); ++i) {  // the reaper may lag on a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = children();
  }
  EXPECT_EQ(left, "");
}

// xdg-open may stay for as long as the browser it started: its reaping must not
// hold a worker of the run time, or a few opened links stall every other task.
TEST_F(OpenerTest, LingeringOpenersLeaveTheRunTimeFree) {
  const auto hold = dir / "hold";  // the stand-ins stay while it exists, and never outlive the folder
  std::ofstream(hold).put('\n');
  std::ofstream(dir / "bin" / "xdg-open")
      << "#!/bin/sh\nwhile [ -e \"" << hold.string() << "\" ]; do sleep 0.05; done\n";
  const unsigned openers = std::thread::hardware_concurrency() + 4;  // more than the run time has workers
  for (unsigned i = 0; i < openers; ++i)
    ASSERT_TRUE(plugin_test::call(plugin, "open_url", {{"url", "https://example.org/"}}).ok);
  std::promise<void> ran;
  auto done = ran.get_future();
  shell::runtime().spawn([&] { ran.set_value(); });
  auto status = done.wait_for(std::chrono::seconds(20));
  fs::remove(hold);
  EXPECT_EQ(status, std::future_status::ready) << "a task waited behind the openers";
  done.wait();
}

TEST_F(OpenerTest, ArgumentErrorsAndNamedPrograms) {
  EXPECT_EQ(plugin_test::call(plugin, "open_url", json::object()).error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(plugin_test::call(plugin, "open_url", {{"url", "https://example.org"}, {"with", "sh"}}).error(),
            "opening with a named program is not allowed");
  EXPECT_FALSE(plugin_test::call(plugin, "open_path", {{"path", "/"}}).handled);
}

TEST_F(OpenerTest, RevealAsksTheFileManagerOverDbus) {
  ASSERT_TRUE(fake_bus::start_private_session_bus());
  fake_bus::Service fm("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                       "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                       "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>");
  ASSERT_TRUE(fm.owned());
  std::ofstream(dir / "report one.txt") << "x";
  auto a = plugin_test::call(plugin, "reveal_item_in_dir", {{"path", (dir / "report one.txt").string()}});
  ASSERT_TRUE(a.ok) << a.error();
  auto calls = fm.calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  gchar* printed = g_variant_print(calls[0].params, FALSE);
  EXPECT_EQ(std::string(printed), "(['file://" + dir.string() + "/report%20one.txt'], '')");
  g_free(printed);

  auto missing = plugin_test::call(plugin, "reveal_item_in_dir", {{"path", (dir / "nope").string()}});
  EXPECT_EQ(missing.error(), "path does not exist: " + (dir / "nope").string());
}

// However many paths one call names, it reaches the file manager once, or starts one
// program when there is none.
TEST_F(OpenerTest, ManyPathsAreOneReveal) {
  ASSERT_TRUE(fake_bus::start_private_session_bus());
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    fs::create_directories(dir / ("d" + std::to_string(i)));
    paths.push_back((dir / ("d" + std::to_string(i)) / "f.txt").string());
    std::ofstream(paths.back()) << "x";
  }
  {
    fake_bus::Service fm("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                         "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>");
    ASSERT_TRUE(fm.owned());
    auto a = plugin_test::call(plugin, "reveal_item_in_dir", {{"paths", paths}});
    ASSERT_TRUE(a.ok) << a.error();
    // The call waits for the file manager's answer: every call it made has arrived.
    auto calls = fm.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    GVariant* uris = g_variant_get_child_value(calls[0].params, 0);
    EXPECT_EQ(g_variant_n_children(uris), 40u);
    g_variant_unref(uris);
  }
  // The children this process has besides the openers (the private bus's daemon).
  auto children = [] {
    std::set<std::string> pids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::istringstream listed(slurp(task.path() / "children"));
      for (std::string pid; listed >> pid;) pids.insert(pid);
    }
    return pids;
  };
  const auto before = children();
  auto a = plugin_test::call(plugin, "reveal_item_in_dir", {{"paths", paths}});
  ASSERT_TRUE(a.ok) << a.error();
  // Every opener is started before the call answers; once none of them is left, each has written its line.
  for (int i = 0; i < 1000 && (slurp(dir / "opened").empty() || children() != before); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(children(), before);
  EXPECT_EQ(slurp(dir / "opened"), (dir / "d0").string() + "\n");
}

}  // namespace
