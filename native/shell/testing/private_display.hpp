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

// Starts Xvfb on display `number` with one screen of `geometry`; its pid once it answers
// there, -1 otherwise.
inline pid_t spawn_server(int number, const char* geometry = "800x600x24") {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string display = ":" + std::to_string(number);
  pid_t pid = fork();
  if (pid == 0) {
    // -noreset: without it the server resets each time its last client leaves, and a
    // client connecting during that reset is refused ("Can't open display").
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
           "-noreset", nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) return -1;
  std::string reported;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported.push_back(c);
  }
  close(fds[0]);
  if (reported != std::to_string(number) || waitpid(pid, nullptr, WNOHANG) != 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Xvfb's own choice of a free number races with other test binaries starting theirs at
// the same moment, so each binary asks for numbers of its own, the next one when a
// number is taken; `attempt` counts the tries.
inline int own_number(int attempt) { return 100 + static_cast<int>((getpid() * 37L + attempt * 101L) % 5000); }

// Starts the binary's server on display `number`; true once it answers there.
inline bool start_server_on(int number) {
  const pid_t pid = spawn_server(number);
  if (pid < 0) return false;
  server_pid() = pid;
  return true;
}

// True once DISPLAY names a fresh private display. Tests skip without a display
// of the test environment (DISPLAY unset) or without Xvfb.
inline bool start_private_display() {
  static const bool ok = [] {
    if (!std::getenv("DISPLAY")) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int number = own_number(attempt);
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
