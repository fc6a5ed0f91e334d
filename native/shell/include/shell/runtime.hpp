#pragma once
// The asynchronous run time: a fixed pool of workers for commands and plug-in
// tasks, plus posting work to the UI thread (the GTK main context).
//
// No exception leaves a task: a task that throws answers the page call it was
// started for (see CallScope) with the exception's text, and the worker goes on.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/ipc.hpp"

namespace shell {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 0);  // 0: one per core, at least 4
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Tasks waiting for a worker (and, in the shell's dispatch, for one lane). At the bound a
  // task made for a page call is refused: the call is answered with kBusyText and the task
  // dropped. Other work always queues (its sources have bounds of their own).
  static constexpr std::size_t kMaxQueuedTasks = 100'000;
  static constexpr const char* kBusyText = "the program is busy: too many calls are waiting, try again later";
  void spawn(std::function<void()> task);
  // Queued as the program's own work, whatever call this thread works for.
  void spawn_native(std::function<void()> task);
  // Queued as the program's own work only when a worker waits for it now (so it starts without
  // waiting for another task to end); false, and nothing queued, when none does.
  bool spawn_if_idle(std::function<void()>& task);
  std::size_t size() const { return threads_.size(); }
  // Workers waiting for a task now.
  std::size_t idle();
  // Whether the calling thread is one of this run time's workers.
  bool runs_here() const;

 private:
  struct Task {
    std::function<void()> run;
    std::optional<Resolver> call;  // the page call it works for, if any
  };
  void worker();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
};

// Tasks that run one at a time, in the order posted, on a run time's workers. A worker
// is taken only while tasks wait, and handed back once none is left. Given a first choice,
// the queue takes an idle worker of that run time when there is one, so that work the tasks
// hand on to that run time can go on on the same thread instead of waking another.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(Runtime& workers, Runtime* first_choice = nullptr)
      : workers_(workers), first_choice_(first_choice) {}
  static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
  // Each task carries the page call its poster works for (see CallScope). False, and
  // nothing queued, when fewer than `weight` of `limit` places are free (a task doing the
  // work of several calls takes a place for each): the caller answers for it.
  bool post(std::function<void()> task, std::size_t limit = kUnbounded, std::size_t weight = 1);
  // As post, but when the queue is idle its tasks start at once on the calling thread, if that is
  // a worker of this queue's run time running a task of another queue that let it go on (see
  // release_order): the other queue's later tasks then start on another worker. One hand-over
  // between threads fewer; otherwise exactly post.
  bool post_here(std::function<void()> task, std::size_t limit = kUnbounded);
  // Said by a task of a queue: the rest of it needs no order against the queue's later tasks,
  // which may start beside it, should it go on with another queue's work (post_here).
  static void release_order();
  // Whether tasks wait or one runs.
  bool busy() const;

 private:
  struct Task {
    std::function<void()> run;
    std::optional<Resolver> call;
    std::size_t weight = 1;
  };
  struct Drain;
  static thread_local Drain* current_drain_;  // the drain this thread runs now
  // Queues a task; to_drain when no drain runs and the caller must start one.
  enum class Queued { refused, behind_a_drain, to_drain };
  Queued enqueue(std::function<void()> task, std::size_t limit, std::size_t weight);
  void drain();
  void spawn_drain();
  void hand_on();
  Runtime& workers_;
  Runtime* const first_choice_;
  mutable std::mutex mutex_;
  std::deque<Task> queue_;
  std::size_t waiting_ = 0;  // the weights of the tasks in queue_
  bool draining_ = false;
};

// The process-wide run time, created on first use.
Runtime& runtime();

// Marks `call` as the page call this thread is working for until the scope
// ends. Work spawned or posted meanwhile carries it along, so a failure there
// still answers the page instead of ending the program.
class CallScope {
 public:
  explicit CallScope(Resolver call);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  // The call this scope works for, kept here whatever the work does with its own copy.
  const Resolver& call() const;

 private:
  std::optional<Resolver> outer_;
};

// Logs a failure of run_guarded under `where` and rejects `call` (when given) with its text.
void guarded_failure(const char* where, const std::string& text, const Resolver* call);

// Runs `fn`; an exception it throws rejects `call` (when given) with its text
// and is logged under `where`. Returns false when `fn` threw. A template, so that a call's
// handler costs no function object, and `call` is not copied.
template <class F>
bool run_guarded(F&& fn, const Resolver* call, const char* where) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    guarded_failure(where, e.what(), call);
  } catch (...) {
    guarded_failure(where, "unknown error", call);
  }
  return false;
}
template <class F>
bool run_guarded(F&& fn, const Resolver& call, const char* where) {
  return run_guarded(std::forward<F>(fn), &call, where);
}
template <class F>
bool run_guarded(F&& fn, const std::optional<Resolver>& call, const char* where) {
  return run_guarded(std::forward<F>(fn), call ? &*call : nullptr, where);
}
template <class F>
bool run_guarded(F&& fn, std::nullopt_t, const char* where) {
  return run_guarded(std::forward<F>(fn), static_cast<const Resolver*>(nullptr), where);
}

// Starts a detached thread of its own that runs `fn` under run_guarded: an exception ends
// that thread, logged under `where`, never the program. False when no thread could start.
bool spawn_thread(const char* where, std::function<void()> fn);

// Runs `fn` on the UI thread: at once when already there, else posted.
void run_on_main(std::function<void()> fn);
// Posts `fn` to the UI thread even when called from it.
void post_main(std::function<void()> fn);
bool on_main_thread();
// Marks the calling thread as the UI thread (the shell does it before its loop).
void set_main_thread();

}  // namespace shell
