#pragma once
// Child processes started straight from an argument list (GLib's subprocesses: no
// shell, so no outside text can become a command line). A child gets no descriptor
// of ours beyond the standard three, no blocked signal and default dispositions.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// "{description} (os error {n})", the way system errors reach the page.
std::string os_error_text(int error_number);

// Starts argv[0] (searched on PATH) without waiting, with our standard input and
// outputs. GLib's own child watch reaps it when it ends, so no zombie stays and no
// thread waits for it. Fails with os_error_text of why it could not start.
Status spawn_detached(const std::vector<std::string>& argv);

struct CapturedRun {
  bool started = false;
  int spawn_error = 0;      // the errno when it did not start
  bool timed_out = false;   // killed after the bound
  bool overflowed = false;  // killed for writing more than the limit
  int exit_status = -1;     // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) with standard input empty and both outputs
// captured, and waits for it. A child that outlives `timeout`, or writes more
// than `output_limit` bytes, is killed. Never leaves the child behind.
CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::size_t output_limit = std::size_t{1} << 20);

}  // namespace shell
