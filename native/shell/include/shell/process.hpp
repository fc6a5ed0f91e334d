#pragma once
// Child processes started straight from an argument list (posix_spawn: no
// shell, no copy of a large multi-threaded parent), so no outside text can
// become a command line.
#include <spawn.h>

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

// Starts argv[0] (searched on PATH) without waiting; a thread of its own reaps
// it, so no zombie stays and no worker is held. Returns 0 or the errno.
int spawn_detached(const std::vector<std::string>& argv);

}  // namespace shell
