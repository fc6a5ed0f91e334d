#pragma once
// An X display of the test binary's own. Test binaries run side by side on one
// display, and key grabs and the clipboard are display-wide, so tests that use
// them start a private Xvfb and point DISPLAY at it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_display {

inline pid_t& server_pid() {
  static pid_t pid = 0;
  return pid;
}

inline void stop_server() {
  if (server_pid() > 0) {
    kill(server_pid(), SIGTERM);
    waitpid(server_pid(), nullptr, 0);
    server_pid() = 0;
  }
}

// Starts Xvfb on display `number`; true once it answers there. Xvfb's own choice of a
// free number races with other test binaries starting theirs at the same moment, so
// each binary asks for numbers of its own and takes the next one when a number is taken.
inline bool start_server_on(int number) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string display = ":" + std::to_string(number);
  pid_t pid = fork();
  if (pid == 0) {
    // -noreset: without it the server resets each time its last client leaves, and a
    // client connecting during that reset is refused ("Can't open display").
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
           "-noreset", nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) return false;
  server_pid() = pid;
  std::string reported;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported.push_back(c);
  }
  close(fds[0]);
  if (reported != std::to_string(number) || waitpid(pid, nullptr, WNOHANG) != 0) {
    stop_server();
    return false;
  }
  return true;
}

// True once DISPLAY names a fresh private display. Tests skip without a display
// of the test environment (DISPLAY unset) or without Xvfb.
inline bool start_private_display() {
  static const bool ok = [] {
    if (!std::getenv("DISPLAY")) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int number = 100 + static_cast<int>((getpid() * 37L + attempt * 101L) % 5000);
      if (!start_server_on(number)) continue;
      std::atexit(stop_server);
      setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
      return true;
    }
    return false;
  }();
  return ok;
}

}  // namespace test_display
