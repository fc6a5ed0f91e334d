#pragma once
// A bounded multi-producer, single-consumer queue. Producers never wait: a
// full or closed queue refuses the item. The queue closes for the reader when
// the last Sender is gone; items already queued are still read first.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orva::channel {

namespace detail {
template <class T>
struct Shared {
  explicit Shared(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) {
    if (shared_) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.shared_) {}
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { reset(); }

  // Releases this sender; the last one closes the queue for the reader.
  void reset() {
    if (!shared_) return;
    bool last = false;
    {
      std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
    }
    if (last) shared_->ready.notify_all();
    shared_.reset();
  }

  explicit operator bool() const { return shared_ != nullptr; }

  // Never blocks: false when no slot is free or the reader is gone.
  bool try_send(T item) {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive || shared_->items.size() >= shared_->capacity) return false;
      shared_->items.push_back(std::move(item));
    }
    shared_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    shared_ = std::move(other.shared_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next item; nullopt once the queue is closed and empty.
  std::optional<T> recv() {
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    return pop_locked();
  }

  enum class Wait { Item, Timeout, Closed };
  // Like recv, but gives up after `timeout`.
  Wait recv_for(std::chrono::milliseconds timeout, std::optional<T>& out) {
    out.reset();
    if (!shared_) return Wait::Closed;
    std::unique_lock lock(shared_->mutex);
    bool woke =
        shared_->ready.wait_for(lock, timeout, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    if (!woke) return Wait::Timeout;
    out = pop_locked();
    return out ? Wait::Item : Wait::Closed;
  }

  std::size_t queued() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->items.size();
  }

  // Refuses further items and drops what is queued.
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->items);
    }
    shared_.reset();
  }

 private:
  std::optional<T> pop_locked() {
    if (shared_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(shared_->items.front()));
    shared_->items.pop_front();
    return item;
  }
  std::shared_ptr<detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto shared = std::make_shared<detail::Shared<T>>(capacity);
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace orva::channel
