#include "shell/process.hpp"

#include <gio/gio.h>
#include <signal.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace shell {

std::string os_error_text(int error_number) {
  char buf[256];
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, error_number);
}

namespace {

// GLib names why a child could not start by a code of its own, one for each errno exec can give.
int errno_of(const GError* error) {
  if (!error || error->domain != G_SPAWN_ERROR) return EIO;
  switch (error->code) {
    case G_SPAWN_ERROR_FORK: return EAGAIN;
    case G_SPAWN_ERROR_CHDIR: return ENOENT;
    case G_SPAWN_ERROR_ACCES: return EACCES;
    case G_SPAWN_ERROR_PERM: return EPERM;
    case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
    case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT: return ENOENT;
    case G_SPAWN_ERROR_NOMEM: return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
    case G_SPAWN_ERROR_LOOP: return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
    case G_SPAWN_ERROR_NFILE: return ENFILE;
    case G_SPAWN_ERROR_MFILE: return EMFILE;
    case G_SPAWN_ERROR_INVAL: return EINVAL;
    case G_SPAWN_ERROR_ISDIR: return EISDIR;
    case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
    default: return EIO;
  }
}

std::vector<const char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<const char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(a.c_str());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec (async-signal-safe calls only): GLib leaves the calling
// thread's blocked signals blocked and an ignored SIGPIPE ignored, which a program run from
// one of our threads must not inherit.
void clear_signal_state(gpointer) {
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int sig : {SIGPIPE, SIGCHLD}) sigaction(sig, &defaults, nullptr);
}

// The child, or the errno of why it did not start.
Result<GSubprocess*> start(GSubprocessLauncher* launcher, const std::vector<std::string>& argv, int& error_number) {
  g_subprocess_launcher_set_child_setup(launcher, clear_signal_state, nullptr, nullptr);
  if (argv.empty()) {
    error_number = EINVAL;
    return fail(os_error_text(error_number));
  }
  auto args = c_argv(argv);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  if (child) return child;
  error_number = errno_of(error);
  g_clear_error(&error);
  return fail(os_error_text(error_number));
}

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  int error_number = 0;
  auto child = start(launcher, argv, error_number);
  g_object_unref(launcher);
  if (!child) return fail(child.error());
  // The subprocess keeps itself until its child watch has reaped the child.
  g_object_unref(*child);
  return {};
}

namespace {

// One captured run on a main context of the calling thread's own: both outputs read as
// they come, the child's end, and the bound. Every callback holds the run, so the run
// lasts until the last of them has come back.
struct Capture : std::enable_shared_from_this<Capture> {
  GMainContext* context = g_main_context_new();
  GCancellable* cancellable = g_cancellable_new();
  GSubprocess* child = nullptr;
  CapturedRun result;
  std::size_t limit = 0;
  int pending = 0;  // reads and the wait not yet come back
  bool exited = false;
  std::array<bool, 2> open{true, true};
  std::array<std::array<char, 4096>, 2> buffers{};

  ~Capture() {
    if (child) g_object_unref(child);
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }

  bool killed() const { return result.timed_out || result.overflowed; }
  bool done() const { return exited && (killed() || (!open[0] && !open[1])); }

  void kill() {
    g_subprocess_force_exit(child);
    g_cancellable_cancel(cancellable);
  }

  struct Hold {
    std::shared_ptr<Capture> run;
    int which;
  };

  void read(int which) {
    GInputStream* stream = which == 0 ? g_subprocess_get_stdout_pipe(child) : g_subprocess_get_stderr_pipe(child);
    ++pending;
    g_input_stream_read_async(stream, buffers[which].data(), buffers[which].size(), G_PRIORITY_DEFAULT, cancellable,
                              on_read, new Hold{shared_from_this(), which});
  }

  static void on_read(GObject* stream, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> hold(static_cast<Hold*>(data));
    Capture& run = *hold->run;
    --run.pending;
    gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), res, nullptr);
    if (got <= 0 || run.killed()) {
      run.open[hold->which] = false;
      return;
    }
    (hold->which == 0 ? run.result.out : run.result.err)
        .append(run.buffers[hold->which].data(), static_cast<std::size_t>(got));
    if (run.result.out.size() + run.result.err.size() > run.limit) {
      run.result.overflowed = true;
      run.kill();
      return;
    }
    run.read(hold->which);
  }

  static void on_exit(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Hold> hold(static_cast<Hold*>(data));
    Capture& run = *hold->run;
    --run.pending;
    // Cancelled only once the child is killed, and then it is still waited for.
    if (!g_subprocess_wait_finish(run.child, res, nullptr)) return run.wait_again();
    run.exited = true;
    if (g_subprocess_get_if_exited(run.child)) run.result.exit_status = g_subprocess_get_exit_status(run.child);
  }

  void wait_again() {
    ++pending;
    g_subprocess_wait_async(child, nullptr, on_exit, new Hold{shared_from_this(), 0});
  }

  static gboolean on_deadline(gpointer data) {
    auto& run = *static_cast<Capture*>(data);
    if (!run.done()) {
      run.result.timed_out = true;
      run.kill();
    }
    return G_SOURCE_REMOVE;
  }
};

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::size_t output_limit) {
  auto run = std::make_shared<Capture>();
  run->limit = output_limit;
  g_main_context_push_thread_default(run->context);
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
  auto child = start(launcher, argv, run->result.spawn_error);
  g_object_unref(launcher);
  if (child) {
    run->child = *child;
    run->result.started = true;
    run->read(0);
    run->read(1);
    ++run->pending;
    g_subprocess_wait_async(run->child, run->cancellable, Capture::on_exit, new Capture::Hold{run, 0});
    GSource* deadline = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, timeout.count())));
    g_source_set_callback(deadline, Capture::on_deadline, run.get(), nullptr);
    g_source_attach(deadline, run->context);
    while (!run->done()) g_main_context_iteration(run->context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    // What is still reading gives up; its callback comes back on this context.
    g_cancellable_cancel(run->cancellable);
    while (run->pending > 0) g_main_context_iteration(run->context, TRUE);
  }
  g_main_context_pop_thread_default(run->context);
  return std::move(run->result);
}

}  // namespace shell
