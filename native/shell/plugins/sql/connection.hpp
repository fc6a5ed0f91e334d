#pragma once
#include <sqlite3.h>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>

#include "authorizer.hpp"
#include "shell/runtime.hpp"
#include "sql_service.hpp"
#include "statement_cache.hpp"

namespace shell::sql {

inline std::string last_error(sqlite3* db) { return sqlite3_errmsg(db); }

// One open database with its own queue: tasks run one at a time, in queue order, on the
// service's workers. Every call's statements run under a time limit, and closing the
// connection stops the one that runs.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(sqlite3* db, std::string name, std::chrono::milliseconds limit, Runtime& workers);
  ~Connection() {
    statements_.clear();  // finalised before the handle closes
    sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `f(*this)` alone on the connection, under the time limit.
  template <class R, class F>
  Result<R> with_lock(F&& f) {
    std::lock_guard lock(lock_);
    if (closed_) return fail(fmt::format("database {} was closed", name_));
    deadline_ = (std::chrono::steady_clock::now() + limit_).time_since_epoch().count();
    Result<R> out = f(*this);
    deadline_ = kNoDeadline;
    return out;
  }

  // False, and nothing queued, when kMaxQueuedCalls already wait (a checkpoint, `always`, still goes in).
  bool post(std::function<void()> task, bool always = false) {
    return queue_->post(std::move(task), always ? SerialQueue::kUnbounded : kMaxQueuedCalls);
  }
  // As post, but started on the calling SQL worker when the connection is idle and the lane the
  // call came by can go on without this thread: no second worker is woken for the statement.
  bool post_here(std::function<void()> task) { return queue_->post_here(std::move(task), kMaxQueuedCalls); }

  // Stops the statement that runs; later ones are refused.
  void close() {
    closed_ = true;
    sqlite3_interrupt(db_);
  }

  sqlite3* db() const { return db_; }
  bool closed() const { return closed_; }
  Guard& guard() { return guard_; }
  // Under the lock only, like every other use of the handle.
  StatementCache& statements() { return statements_; }

  // The error of a failed prepare or step: SQLite's text, or why the statement was stopped.
  std::string error() {
    if ((sqlite3_errcode(db_) & 0xff) != SQLITE_INTERRUPT) return last_error(db_);
    if (closed_) return closed_error();
    return fmt::format("the statement was stopped after running for {} ms", limit_.count());
  }
  std::string closed_error() const { return fmt::format("the statement was stopped: database {} was closed", name_); }

  // Runs `sql` with the time limit lifted (undoing a failed call must not be cut short).
  void run_unlimited(const char* sql) {
    auto saved = deadline_.exchange(kNoDeadline);
    sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    deadline_ = saved;
  }

 private:
  static constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
  // SQLite's own threshold for a checkpoint, in pages of log.
  static constexpr int kCheckpointPages = 1000;

  static int on_wal_commit(void* data, sqlite3*, const char*, int pages);
  static int on_progress(void* data);

  sqlite3* db_;
  std::string name_;
  std::chrono::milliseconds limit_;
  Guard guard_;
  StatementCache statements_;
  std::atomic<bool> closed_{false};
  std::atomic<std::int64_t> deadline_{kNoDeadline};
  std::mutex lock_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> checkpoint_queued_{false};
};

}  // namespace shell::sql
