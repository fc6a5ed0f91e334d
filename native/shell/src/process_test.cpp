#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

  // The child ends but what it left behind holds the outputs open: the bound still holds.
  auto held = shell::run_captured({"/bin/sh", "-c", "printf early; sleep 30 & exit 0"}, 300ms);
  EXPECT_TRUE(held.timed_out);
  EXPECT_EQ(held.out, "early");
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

// Why a child did not start reaches the page as the system's own words, from either call.
TEST(ChildProcesses, FailuresToStartAreNamed) {
  auto dir = std::filesystem::temp_directory_path() / ("process-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "plain") << "not a program\n";
  const struct {
    std::vector<std::string> argv;
    int error;
  } cases[] = {
      {{"/nonexistent/tool"}, ENOENT},
      {{"no-such-tool-on-path-at-all"}, ENOENT},
      {{(dir / "plain").string()}, EACCES},
      {{dir.string()}, EACCES},
      {{}, EINVAL},
  };
  for (const auto& c : cases) {
    const std::string named = c.argv.empty() ? "(none)" : c.argv[0];
    EXPECT_EQ(shell::spawn_detached(c.argv).error(), shell::os_error_text(c.error)) << named;
    auto run = shell::run_captured(c.argv, 5s);
    EXPECT_FALSE(run.started) << named;
    EXPECT_EQ(run.spawn_error, c.error) << named;
  }
  EXPECT_EQ(shell::os_error_text(ENOENT), "No such file or directory (os error 2)");
  std::filesystem::remove_all(dir);
}

// Until `done` holds, for at most ten seconds.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// "R", "S", "Z"...: the state /proc gives the process, empty once it is gone (reaped).
std::string state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2, 1);
}

// The call comes back while the child still runs; once the child ends, nothing of it
// stays (no zombie), and it got its arguments as they were, with no shell between.
TEST(ChildProcesses, ADetachedChildOutlivesTheCallAndIsReaped) {
  auto dir = std::filesystem::temp_directory_path() / ("detached-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto pid_file = dir / "pid", go = dir / "go", out = dir / "out";
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  auto started = shell::spawn_detached(
      {"/bin/sh", "-c", "echo $$ > \"$1\"; read line < \"$2\"; printf '%s|%s' \"$line\" \"$3\" > \"$4\"", "sh",
       pid_file.string(), go.string(), "a b;$(id)", out.string()});
  ASSERT_TRUE(started) << started.error();
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pid_file);
    return static_cast<bool>(in >> pid);
  }));
  // Still waiting on the pipe: it has outlived the call.
  EXPECT_NE(state_of(pid), "");
  EXPECT_NE(state_of(pid), "Z");
  std::ofstream(go) << "go\n";  // opens once the child reads
  ASSERT_TRUE(eventually([&] { return state_of(pid).empty(); })) << "state " << state_of(pid);
  std::ifstream written(out);
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "go|a b;$(id)");
  std::filesystem::remove_all(dir);
}

// Many children at once, each ending at once: every one is reaped, none waits on another.
TEST(ChildProcesses, EveryDetachedChildIsReaped) {
  auto dir = std::filesystem::temp_directory_path() / ("reaped-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(dir / std::to_string(i));
    ASSERT_TRUE(shell::spawn_detached(
        {"/bin/sh", "-c", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", files.back().string()}));
  }
  for (const auto& f : files) {
    pid_t pid = 0;
    ASSERT_TRUE(eventually([&] {
      std::ifstream in(f);
      return static_cast<bool>(in >> pid);
    })) << f;
    EXPECT_TRUE(eventually([&] { return state_of(pid).empty(); })) << "child " << pid << " state " << state_of(pid);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
