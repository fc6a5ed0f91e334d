#pragma once
// The asynchronous run time: a fixed pool of workers for commands and plug-in
// tasks, plus posting work to the UI thread (the GTK main context).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 0);  // 0: one per core, at least 4
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);

 private:
  void worker();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The process-wide run time, created on first use.
Runtime& runtime();

// Runs `fn` on the UI thread: at once when already there, else posted.
void run_on_main(std::function<void()> fn);
// Posts `fn` to the UI thread even when called from it.
void post_main(std::function<void()> fn);
bool on_main_thread();
// Marks the calling thread as the UI thread (the shell does it before its loop).
void set_main_thread();

}  // namespace shell
