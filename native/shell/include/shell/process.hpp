#pragma once
// Child processes started straight from an argument list (posix_spawn: no
// shell, no copy of a large multi-threaded parent), so no outside text can
// become a command line.
#include <spawn.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace shell {

// The attribute and file-action records of one spawn: the child starts with no
// blocked signals and default dispositions, whatever the calling thread has.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  // Descriptors the program holds open (sockets, the database) stay ours.
  void close_the_rest();
};

// argv with a terminating null, pointing into `argv`.
std::vector<char*> c_argv(const std::vector<std::string>& argv);

// Starts argv[0] (searched on PATH) without waiting; the one reaper thread reaps
// it, so no zombie stays, no worker is held and no thread is started per child.
// Returns 0 or the errno.
int spawn_detached(const std::vector<std::string>& argv);

// Hands a child this process started to the reaper.
void reap_later(pid_t pid);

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
