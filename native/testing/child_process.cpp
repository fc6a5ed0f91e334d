/*
 * Runs helper programs for tests: starts them in a process group of their own, reads their output
 * line by line with a time limit, and collects their exit code. A ChildProcess owns the process
 * and the read end of its pipe, with -1 standing for none in either field. It can be moved, and
 * its destructor ends what is still running through stop(), so a test that returns early leaves no
 * child behind.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace orva::testkit {

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Env& env,
                                                bool capture_stdout, bool quiet) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Entries given by the caller win over the inherited ones, and an entry without a value removes
  // the variable from the child's environment.
  for (auto& [k, v] : env) {
    if (v)
      merged[k] = *v;
    else
      merged.erase(k);
  }
  std::vector<std::string> envs;
  for (auto& [k, v] : merged) envs.push_back(std::string(k).append("=").append(v));
  std::vector<char*> envp, args;
  // The pointers lead into the strings of envs, so they are taken after that vector has its final
  // size; growing it later could move the strings.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!capture_stdout) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (capture_stdout) {
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes as descriptor
    // 1 does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so stop() reaches helpers the child starts.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is what lets stop() signal -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // While the parent held the write end open, read_line would not see the end of the output when
  // the child exits.
  if (capture_stdout) ::close(out[1]);
  if (rc != 0) {
    if (capture_stdout) ::close(out[0]);
    return std::nullopt;
  }
  ChildProcess c;
  c.pid_ = pid;
  c.out_ = capture_stdout ? out[0] : -1;
  return c;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), out_(o.out_), pending_(std::move(o.pending_)) {
  o.pid_ = -1;
  o.out_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // Ends the process held so far before its pid and descriptor are overwritten.
    stop();
    pid_ = o.pid_;
    out_ = o.out_;
    pending_ = std::move(o.pending_);
    o.pid_ = -1;
    o.out_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

// Returns a line without its newline. On timeout or end of output the result is empty, and an
// unfinished line stays in pending_ for a later call.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  if (out_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[1024];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the pid may be given to another process, so it is forgotten to keep stop()
      // from signalling that one.
      pid_ = -1;
      // A death by signal is reported the way shells do it: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      // A child that overruns the limit is ended here, so it does not run on after the empty
      // result.
      stop();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    // 100 rounds of 20 ms give the child about two seconds to leave after SIGTERM before SIGKILL
    // follows.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

bool run_ok(const std::vector<std::string>& argv, const ChildProcess::Env& env, std::chrono::milliseconds limit) {
  auto c = ChildProcess::start(argv, env, false, true);
  if (!c) return false;
  auto code = c->wait(limit);
  // A failed start, a timeout, a signal and a nonzero exit code all count as false.
  return code && *code == 0;
}

}  // namespace orva::testkit
