#include "shell/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/log.hpp"
#include "shell/runtime.hpp"

extern char** environ;

namespace shell {

SpawnSetup::SpawnSetup() {
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

void SpawnSetup::close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return EINVAL;
  SpawnSetup setup;
  setup.close_the_rest();
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return rc;
  reap_later(pid);
  return 0;
}

namespace {

void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// One thread reaps every detached child: it polls a pidfd per child and an eventfd that
// says a child was added, so a call costs no thread of its own.
class Reaper {
 public:
  static Reaper& get() {
    static Reaper* r = new Reaper();  // leaked: children may outlive static destructors
    return *r;
  }
  bool add(pid_t pid) {
    if (wake_ < 0) return false;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    {
      std::lock_guard lock(mutex_);
      added_.push_back({pid, fd});
    }
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    return true;
  }

 private:
  struct Child {
    pid_t pid;
    int fd;
  };
  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (wake_ >= 0 && !spawn_thread("child reaper", [this] { run(); })) {
      ::close(wake_);
      wake_ = -1;
    }
  }
  void run() {
    std::vector<Child> children;
    for (;;) {
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      for (const auto& c : children) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[0].revents & POLLIN) {
        std::uint64_t n = 0;
        (void)!::read(wake_, &n, sizeof n);
        std::lock_guard lock(mutex_);
        children.insert(children.end(), added_.begin(), added_.end());
        added_.clear();
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        int status = 0;
        if (::waitpid(children[i - 1].pid, &status, WNOHANG) == 0) continue;
        ::close(children[i - 1].fd);
        children[i - 1].fd = -1;
      }
      std::erase_if(children, [](const Child& c) { return c.fd < 0; });
    }
  }
  int wake_;
  std::mutex mutex_;
  std::vector<Child> added_;
};

}  // namespace

void reap_later(pid_t pid) {
  if (Reaper::get().add(pid)) return;
  // No pidfd on this kernel: a waiting thread of its own.
  if (!spawn_thread("child reaper", [pid] { wait_for(pid); }))
    log::warn("shell::process", "no thread to reap child {}: it stays a zombie", pid);
}

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::size_t output_limit) {
  CapturedRun result;
  if (argv.empty()) {
    result.spawn_error = EINVAL;
    return result;
  }
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.spawn_error = errno;
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
    return result;
  }
  pid_t pid = 0;
  int rc = 0;
  {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
    setup.close_the_rest();
    auto args = c_argv(argv);
    rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  }
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    result.spawn_error = rc;
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  while ((fds[0] >= 0 || fds[1] >= 0) && !result.overflowed) {
    int left = remaining_ms();
    if (left == 0) {
      result.timed_out = true;
      break;
    }
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = pollfd{fds[i], POLLIN, 0};
        which[n++] = i;
      }
    int ready = ::poll(p, n, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t k = 0; k < n; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
        if (result.out.size() + result.err.size() > output_limit) result.overflowed = true;
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[which[k]]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);

  // The outputs may close before the child ends; the bound covers both.
  bool killed = result.timed_out || result.overflowed;
  if (killed) ::kill(pid, SIGKILL);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return result;  // someone else reaped it
    if (!killed && remaining_ms() == 0) {
      result.timed_out = killed = true;
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace shell
