#pragma once
// SQLite connections for the page: one connection per database string, shared by
// repeated loads; statements of one connection run one after another, in the order
// they were queued, on the service's own workers (never the shell's run time).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/runtime.hpp"

namespace shell::sql {

struct ExecResult {
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class Connection;

// How long one call's statements may run before they are stopped.
inline constexpr std::chrono::milliseconds kStatementTimeLimit{10'000};
// The most JSON text one select answer may hold.
inline constexpr std::size_t kMaxAnswerBytes = 32u << 20;
// Bounds every connection is opened with (sqlite3_limit), so that a statement asking for
// more fails at once with SQLite's own text instead of taking the memory first.
inline constexpr int kMaxValueBytes = 64 << 20;  // one text or blob ("string or blob too big")
inline constexpr int kMaxSqlBytes = 1 << 20;     // one statement's text
inline constexpr int kMaxColumns = 1000;         // a table, an index, a select's result
inline constexpr int kMaxExpressionDepth = 200;  // nesting of one expression
inline constexpr int kMaxAttached = 1;           // the nameless one VACUUM uses
// SQLite bounds its heap only for the whole process: all connections together hold no more.
inline constexpr std::int64_t kMaxHeapBytes = std::int64_t{512} << 20;
// Calls waiting on one connection; one more is refused with its text.
inline constexpr std::size_t kMaxQueuedCalls = 10'000;
// Workers that run statements: endless ones can occupy these, nothing else.
inline constexpr std::size_t kSqlWorkers = 4;

class SqlService {
 public:
  // Database files of "sqlite:<file>" live in `base_dir`.
  explicit SqlService(std::filesystem::path base_dir, std::chrono::milliseconds time_limit = kStatementTimeLimit);
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // "sqlite:<file>" -> the file inside the base directory; refuses names that leave it.
  Result<std::filesystem::path> resolve(std::string_view db) const;

  // Blocking forms, on the calling thread. They wait for a statement of the same
  // connection that is running, so they never interleave with queued work.
  Result<std::string> load(const std::string& db);
  // A select answers its rows as JSON text: a list of objects, one per row.
  Result<std::string> select(const std::string& db, const std::string& query, const json& values = json::array());
  Result<ExecResult> execute(const std::string& db, const std::string& query, const json& values = json::array());
  // Without a name: every connection. A statement that is running is stopped and the
  // ones still queued are refused; the handle closes once they have answered.
  Status close(const std::optional<std::string>& db);

  // Queued forms: statements run on the service's workers; `done` is called there (or at
  // once, on the calling thread, when the database is not loaded).
  void select_async(std::string db, std::string query, json values, std::function<void(Result<std::string>)> done);
  void execute_async(std::string db, std::string query, json values, std::function<void(Result<ExecResult>)> done);

  // The connection behind a database string, or null (tests compare identities).
  std::shared_ptr<Connection> connection(const std::string& db) const;
  // The workers statements run on.
  Runtime& workers() { return workers_; }

 private:
  Result<std::shared_ptr<Connection>> open_or_get(const std::string& db);
  Result<std::shared_ptr<Connection>> loaded(const std::string& db) const;
  template <class R, class Run>
  void post_statement(const std::string& db, Run run, std::function<void(Result<R>)> done);

  std::filesystem::path base_dir_;
  std::chrono::milliseconds time_limit_;
  mutable std::mutex pool_mutex_;
  std::map<std::string, std::shared_ptr<Connection>> pool_;
  // Last, so that it is joined while the rest still stands.
  Runtime workers_{kSqlWorkers};
};

// Milliseconds that a statement waits for a lock held by another connection.
inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace shell::sql
