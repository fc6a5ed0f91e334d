#pragma once
// The one place that holds event listeners, of pages and of native code, and sends events to them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "adaptive_mutex.hpp"
#include "shell/app.hpp"

namespace shell {

struct PageListener {
  std::uint64_t id = 0;
  std::string event;
  std::string window;  // where the handler lives
  std::uint64_t callback = 0;
  std::optional<std::string> target_label;  // AnyLabel
  std::uint64_t document = 0;               // the window's document that registered it
};

class EventBus {
 public:
  // A handler of the page in `window`, called back through its callback number. Returns the listener id.
  std::uint64_t listen_page(std::string event, std::string window, std::uint64_t callback,
                            std::optional<std::string> target_label, std::uint64_t document = 0);
  void unlisten_page(std::string_view event, std::uint64_t id);
  // The page in `window` is gone; its handlers with it.
  void forget_window(std::string_view window);
  std::vector<PageListener> page_listeners() const;

  std::uint64_t listen(std::string event, EventHandler handler);
  void unlisten(std::uint64_t id);

  // Runs the native handlers on the run time, and hands `deliver` each page listener with the
  // event's record as JSON text. An empty `only_window` reaches every window. Refused, and given
  // to no one, while a native listener of it has kMaxInbox events waiting.
  using Deliver = std::function<void(const PageListener& listener, std::string_view record)>;
  Status emit(std::string_view only_window, std::string_view event, json payload, const Deliver& deliver);

 private:
  // A native listener gets its events one at a time and in order, from one run-time task that
  // drains its inbox: a burst of events costs one task, not one wake-up of a worker each.
  struct NativeListener {
    std::string event;
    EventHandler handler;
    AdaptiveMutex mutex;  // guards the three below
    std::deque<Event> inbox;
    bool draining = false;
    std::atomic<std::size_t> taken{0};  // events the drainer took out of the inbox and has not begun
    bool refusing = false;              // told in the log once, until the inbox empties
  };

 public:
  // Events one native listener may have waiting, as many as a page may have calls waiting:
  // past it an emit is refused and its emitter told, never an accepted event lost.
  static constexpr std::size_t kMaxInbox = 100'000;
  // How long, and how many times, a drainer whose inbox is empty looks again before it goes.
  static constexpr std::chrono::microseconds kLingerPoll{50};
  static constexpr int kLingerPolls = 4;

 private:
  // With `check`, refused (false, nothing queued) when the inbox is full.
  static bool post(const std::shared_ptr<NativeListener>& l, Event ev, bool check);
  // Whether `l` has kMaxInbox events waiting, told in the log once; its lock held.
  static bool full(NativeListener& l, std::string_view event);
  // Text a thread keeps between emits; a larger payload's goes after its emit.
  static constexpr std::size_t kKeptText = 64 << 10;
  // Emits only read the listeners: many at once, from the threads that emit.
  mutable std::shared_mutex mutex_;
  std::vector<PageListener> pages_;
  std::map<std::uint64_t, std::shared_ptr<NativeListener>> natives_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace shell
