#pragma once
// A child process for tests: started without a shell, its standard output
// readable line by line with a bound, stopped (TERM, then KILL) on drop.
#include <sys/types.h>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orva::testkit {

class ChildProcess {
 public:
  ChildProcess() = default;
  // `env` entries are added to (or replace) the current environment; an
  // entry without a value removes that variable.
  using Env = std::map<std::string, std::optional<std::string>>;
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv, const Env& env = {},
                                           bool capture_stdout = false, bool quiet = false);
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ~ChildProcess();

  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Waits for the exit; the exit code, or nothing on time-out (then killed).
  std::optional<int> wait(std::chrono::milliseconds limit);
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Runs to the end within `limit`; true when it exited 0.
bool run_ok(const std::vector<std::string>& argv, const ChildProcess::Env& env = {},
            std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace orva::testkit
