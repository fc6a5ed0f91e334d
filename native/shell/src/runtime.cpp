/*
 * Runs work on a pool of worker threads, in serial queues on top of that pool, and on the GLib
 * main loop. Each piece of work carries the call that was current when it was posted, and that
 * call is current again while the work runs, so failures and further posts reach the right one. A
 * serial queue has at most one drain in charge of it, a pool task that takes its entries one by
 * one and may pass the rest to another worker.
 */
#include "shell/runtime.hpp"

#include <glib.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/log.hpp"

namespace shell {

// Lives on the stack of drain(); tasks reach it through current_drain_ to change how their own
// drain goes on.
struct SerialQueue::Drain {
  SerialQueue* queue;
  bool order_released = false;  // by the task that runs now
  bool handed_on = false;       // the queue goes on on another worker
};

namespace {
thread_local std::optional<Resolver> current_call;
thread_local const Runtime* worker_of = nullptr;
}  // namespace

thread_local SerialQueue::Drain* SerialQueue::current_drain_ = nullptr;

// Scopes nest: the previous call is kept and comes back at the end.
CallScope::CallScope(Resolver call) : outer_(std::move(current_call)) { current_call = std::move(call); }
CallScope::~CallScope() { current_call = std::move(outer_); }

const Resolver& CallScope::call() const { return *current_call; }

void guarded_failure(const char* where, const std::string& text, const Resolver* call) {
  log::error("shell::runtime", "{} failed: {}", where, text);
  if (call) call->reject(text);
}

// On false the function has not run and is gone, as it was moved into the thread's closure.
bool spawn_thread(const char* where, std::function<void()> fn) {
  try {
    std::thread([where, fn = std::move(fn)] { run_guarded(fn, std::nullopt, where); }).detach();
    return true;
  } catch (const std::system_error& e) {
    log::error("shell::runtime", "cannot start the {} thread: {}", where, e.what());
    return false;
  }
}

Runtime::Runtime(std::size_t threads) {
  // With 2 cores, or an unknown count reported as 0, this gives 4 workers; with 16 it gives 16.
  if (threads == 0) threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

// Tasks still queued are run before the join returns, since a worker leaves only once the queue is
// empty.
Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Runtime::spawn(std::function<void()> task) {
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    // Only work posted on behalf of a call can be refused, as there is someone to answer; other
    // tasks are queued past the bound.
    refused = current_call && queue_.size() >= kMaxQueuedTasks;
    if (!refused) queue_.push_back(Task{std::move(task), current_call});
  }
  // Answered outside the lock: the answer's way to the page may spawn work of its own.
  if (refused) return current_call->reject(kBusyText);
  wake_.notify_one();
}

void Runtime::spawn_native(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Task{std::move(task), std::nullopt});
  }
  wake_.notify_one();
}

// Takes the task only when it returns true; on false the caller still has it and can queue it
// elsewhere.
bool Runtime::spawn_if_idle(std::function<void()>& task) {
  {
    std::lock_guard lock(mutex_);
    // Every task queued before it takes a waiting worker first.
    if (idle_ <= queue_.size()) return false;
    queue_.push_back(Task{std::move(task), std::nullopt});
  }
  wake_.notify_one();
  return true;
}

std::size_t Runtime::idle() {
  std::lock_guard lock(mutex_);
  return idle_;
}

bool Runtime::runs_here() const { return worker_of == this; }

void Runtime::worker() {
  worker_of = this;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      // A worker that was notified but has not woken yet still counts as idle, which is why
      // spawn_if_idle compares with the queue's length: 2 idle and 2 queued means none to spare.
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<CallScope> scope;
    if (task.call) scope.emplace(*task.call);
    run_guarded(task.run, task.call, "task");
  }
}

SerialQueue::Queued SerialQueue::enqueue(std::function<void()> task, std::size_t limit, std::size_t weight) {
  std::lock_guard lock(mutex_);
  // Written as a subtraction so that a huge weight cannot wrap around: with limit 10 and 8
  // waiting, weight 3 exceeds the 2 left and is refused. The running task no longer counts.
  if (waiting_ >= limit || weight > limit - waiting_) return Queued::refused;
  queue_.push_back(Task{std::move(task), current_call, weight});
  waiting_ += weight;
  // The drain in charge looks at the queue again under this mutex before it stops, so it will find
  // the new task.
  if (draining_) return Queued::behind_a_drain;
  draining_ = true;
  return Queued::to_drain;
}

bool SerialQueue::post(std::function<void()> task, std::size_t limit, std::size_t weight) {
  const Queued queued = enqueue(std::move(task), limit, weight);
  if (queued == Queued::to_drain) spawn_drain();
  return queued != Queued::refused;
}

// Runs the task on this thread, within the current one, if that one belongs to another queue on
// this pool and has released its order. Otherwise it is an ordinary post.
bool SerialQueue::post_here(std::function<void()> task, std::size_t limit) {
  Drain* outer = current_drain_;
  if (!outer || !outer->order_released || outer->handed_on || outer->queue == this || !workers_.runs_here())
    return post(std::move(task), limit);
  const Queued queued = enqueue(std::move(task), limit, 1);
  if (queued != Queued::to_drain) return queued != Queued::refused;
  // The outer queue must move on first: its later tasks would otherwise wait until this queue's
  // drain returns. The flag then ends the outer loop after its current task.
  outer->queue->hand_on();
  outer->handed_on = true;
  auto self = shared_from_this();
  self->drain();
  return true;
}

void SerialQueue::release_order() {
  if (current_drain_) current_drain_->order_released = true;
}

// The drain serves every task queued after the one it was spawned for too: never refused for a call.
void SerialQueue::spawn_drain() {
  // The shared pointer keeps the queue alive until the drain has run.
  std::function<void()> drain = [self = shared_from_this()] { self->drain(); };
  if (!first_choice_ || !first_choice_->spawn_if_idle(drain)) workers_.spawn_native(std::move(drain));
}

// Called by the thread draining the queue, from within a task: the tasks after it start elsewhere.
void SerialQueue::hand_on() {
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      // With nothing left to pass on, the next post starts a fresh drain.
      draining_ = false;
      return;
    }
  }
  spawn_drain();
}

bool SerialQueue::busy() const {
  std::lock_guard lock(mutex_);
  return draining_;
}

void SerialQueue::drain() {
  Drain here{this};
  Drain* const outer_drain = std::exchange(current_drain_, &here);
  // After a hand-on the queue's state belongs to the new drain, so this loop leaves without
  // touching it.
  while (!here.handed_on) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the same lock as the emptiness check, so no post can slip in between and
        // be left without a drain.
        draining_ = false;
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
      waiting_ -= task.weight;
    }
    here.order_released = false;
    // Each task works for its own poster's call, whatever the drain was spawned for.
    auto outer = std::exchange(current_call, task.call);
    run_guarded(task.run, task.call, "task");
    current_call = std::move(outer);
  }
  // Restores the outer drain when this one ran nested through post_here.
  current_drain_ = outer_drain;
}

Runtime& runtime() {
  // Leaked on purpose: tasks may still run while static destructors do.
  static Runtime* rt = new Runtime();
  return *rt;
}

namespace {
std::atomic<std::thread::id> main_id{};

struct Posted {
  std::function<void()> fn;
  std::optional<Resolver> call;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  {
    std::optional<CallScope> scope;
    if (posted->call) scope.emplace(*posted->call);
    run_guarded(posted->fn, posted->call, "posted work");
  }
  delete posted;
  return G_SOURCE_REMOVE;
}
}  // namespace

// Until this is called the stored id matches no thread, so run_on_main posts from everywhere.
void set_main_thread() { main_id = std::this_thread::get_id(); }
bool on_main_thread() { return main_id.load() == std::this_thread::get_id(); }

void post_main(std::function<void()> fn) {
  // Default priority instead of the lower one idle sources usually get, so redraws and other idle
  // work do not hold it back.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn), current_call}, nullptr);
}

// On the main thread the function runs at once, ahead of work already posted.
void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_main(std::move(fn));
}

}  // namespace shell
