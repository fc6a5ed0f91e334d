#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "clipboard.hpp"
#include "private_display.hpp"

using orva::clipboard::Monitor;
using orva::clipboard::next_report;
using orva::clipboard::X11Clipboard;

TEST(ClipboardRule, ReportsNewNonEmptyTextOnly) {
  struct Step {
    shell::Result<std::string> reading;
    std::optional<std::string> report;
  };
  const std::vector<Step> steps = {
      {std::string("A"), "A"},
      {std::string("A"), std::nullopt},        // same text again
      {std::string(""), std::nullopt},         // cleared
      {shell::fail("no text"), std::nullopt},  // an image, or no owner
      {std::string("A"), std::nullopt},        // A is still the last one reported
      {std::string("B"), "B"},
      {std::string("A"), "A"},
      {std::string("A "), "A "},  // white space counts
  };
  std::string last;
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(next_report(last, steps[i].reading), steps[i].report) << i;
}

namespace {

// An owner of the clipboard, as another program on the display would be.
class Owner {
 public:
  Owner(const std::string& bytes, const char* type = "UTF8_STRING") {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[1]);
      execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", nullptr);
      _exit(127);
    }
    close(in[0]);
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = write(in[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(in[1]);
    // xclip takes the selection once it has read all its input.
    for (int i = 0; i < 100 && !owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Owner() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    for (int i = 0; i < 40 && owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

 private:
  static bool owned() { return std::system("xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1") == 0; }
  pid_t pid_ = -1;
};

class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_display::start_private_display()) GTEST_SKIP() << "needs DISPLAY and Xvfb";
  }
  static shell::Result<std::string> read() {
    auto cb = X11Clipboard::open();
    if (!cb) return std::unexpected(cb.error());
    return cb->read_text();
  }
};

}  // namespace

TEST_F(X11, ReadsTextAsWritten) {
  const std::string text = "  line one\n\tzwei \xc3\xbc \xe2\x80\x94 end\n";
  Owner owner(text);
  auto r = read();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, text);
}

TEST_F(X11, ReadsSeveralMegabytesWhole) {
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  Owner owner(big);
  auto r = read();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size(), big.size());
  EXPECT_TRUE(*r == big);
}

// Past the bound a reading is refused, whole or in pieces, and the next one works.
TEST_F(X11, TextPastTheBoundIsRefusedAndTheNextReadingWorks) {
  auto cb = X11Clipboard::open();
  ASSERT_TRUE(cb) << cb.error();
  {
    Owner owner(std::string(orva::clipboard::kMaxTextBytes + 1, 'x'));
    auto r = cb->read_text();
    ASSERT_FALSE(r) << "answered " << r->size() << " bytes";
    EXPECT_EQ(r.error(), "the clipboard text is larger than 4 MiB");
  }
  Owner small("after");
  auto r = cb->read_text();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "after");
}

TEST_F(X11, FailsWithoutTextOnTheClipboard) {
  EXPECT_FALSE(read()) << "no owner";
  {
    Owner image(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    EXPECT_FALSE(read()) << "only an image";
  }
  Owner invalid(std::string("bad \xff\xfe bytes"));
  EXPECT_FALSE(read()) << "not UTF-8";
}

// One connection serves every pass of the monitor.
TEST_F(X11, MonitorPassesReportEachNewTextOnceOverOneConnection) {
  std::vector<std::string> emitted;
  Monitor monitor;
  auto pass = [&] { monitor.pass([&](const std::string& t) { emitted.push_back(t); }); };
  const std::vector<std::string> copies = {"A", "A", "", "B", "A"};
  for (const auto& text : copies) {
    Owner owner(text);
    pass();
  }
  pass();  // no owner left: nothing
  {
    Owner image(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    pass();  // a reading that fails leaves the connection as it is
  }
  Owner last("C");
  pass();
  EXPECT_EQ(emitted, (std::vector<std::string>{"A", "B", "A", "C"}));
  EXPECT_EQ(monitor.connections_opened(), 1u);
}

namespace {

// Starts Xvfb again on the display number DISPLAY names; true once it answers.
bool restart_display() {
  return test_display::start_server_on(static_cast<int>(std::strtol(std::getenv("DISPLAY") + 1, nullptr, 10)));
}

}  // namespace

// The display goes away under a kept connection: the monitor lives on, reports
// nothing while there is no server, and connects again once there is one.
TEST_F(X11, MonitorSurvivesTheDisplayGoingAway) {
  std::vector<std::string> emitted;
  Monitor monitor;
  auto pass = [&] { monitor.pass([&](const std::string& t) { emitted.push_back(t); }); };
  {
    Owner owner("before");
    pass();
  }
  test_display::stop_server();
  pass();
  pass();
  EXPECT_EQ(monitor.connections_opened(), 1u);
  ASSERT_TRUE(restart_display());
  Owner owner("after");
  pass();
  pass();
  EXPECT_EQ(emitted, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(monitor.connections_opened(), 2u);
}
