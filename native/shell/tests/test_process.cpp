#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "shell/process.hpp"

using namespace std::chrono_literals;

namespace {

TEST(RunCaptured, OutputsStatusAndBounds) {
  auto p = shell::run_captured({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 5s);
  EXPECT_TRUE(p.started);
  EXPECT_FALSE(p.timed_out);
  EXPECT_EQ(p.out, "out");
  EXPECT_EQ(p.err, "err");
  EXPECT_EQ(p.exit_status, 3);

  // Standard input is empty, not the program's own.
  EXPECT_EQ(shell::run_captured({"/bin/sh", "-c", "cat; echo end"}, 5s).out, "end\n");
  // Found on PATH, arguments passed as they are (no shell).
  EXPECT_EQ(shell::run_captured({"printf", "a\\tb;$HOME"}, 5s).out, "a\tb;$HOME");

  // A child that closes its outputs and lingers is still bounded and killed.
  auto start = std::chrono::steady_clock::now();
  auto slow = shell::run_captured({"/bin/sh", "-c", "exec >&- 2>&-; exec sleep 30"}, 300ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  // Endless output is cut off at the limit, not gathered without bound.
  auto flood = shell::run_captured({"yes"}, 20s, std::size_t{64} << 10);
  EXPECT_TRUE(flood.overflowed);
  EXPECT_LT(flood.out.size(), 128u * 1024);

  auto missing = shell::run_captured({"/nonexistent/tool"}, 1s);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.spawn_error, ENOENT);
}

// The child gets the spawn rules whatever the calling thread has: no
// descriptor of ours beyond the standard three, no blocked or ignored signal.
TEST(RunCaptured, TheChildInheritsNoDescriptorsAndNoSignalState) {
  // Deliberately without close-on-exec, and numbered apart from what ls opens.
  int opened = ::open("/dev/null", O_RDONLY);
  int leaked = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(leaked, 100);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

  auto fds = shell::run_captured({"ls", "/proc/self/fd"}, 5s);
  auto status = shell::run_captured({"cat", "/proc/self/status"}, 5s);

  ::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);

  std::istringstream listing(fds.out);
  std::vector<int> open_fds;
  for (int fd; listing >> fd;) open_fds.push_back(fd);
  // 0-2 and the one ls opened to read the directory.
  EXPECT_LE(open_fds.size(), 4u) << fds.out;
  for (int fd : open_fds) EXPECT_NE(fd, leaked) << fds.out;

  auto mask = [&](const std::string& name) -> unsigned long long {
    auto at = status.out.find("\n" + name + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.out.substr(at + name.size() + 3, 16), nullptr, 16);
  };
  auto bit = [](int sig) { return 1ull << (sig - 1); };
  EXPECT_EQ(mask("SigBlk"), 0ull) << status.out;
  EXPECT_EQ(mask("SigIgn") & bit(SIGPIPE), 0ull) << status.out;
}

}  // namespace
