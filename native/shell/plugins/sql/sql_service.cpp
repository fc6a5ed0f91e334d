/*
 * Keeps a pool of open SQLite connections keyed by the whole database string and runs statements
 * on them. A load opens a connection or finds the one already there; selects and executes only
 * look it up, so they fail on a database that was not loaded first. The pool mutex covers lookup,
 * opening and closing, but is released before a statement runs, which happens under the
 * connection's own lock. A caller holds a shared pointer meanwhile, so the connection object
 * outlives its removal from the pool.
 */
#include "sql_service.hpp"

#include <sqlite3.h>

#include <fmt/format.h>
#include <utility>

#include "connection.hpp"
#include "statement.hpp"

namespace shell::sql {

SqlService::SqlService(std::filesystem::path base_dir, std::chrono::milliseconds time_limit)
    : base_dir_(std::move(base_dir)), time_limit_(time_limit) {
  // Past it an allocation fails ("out of memory") and only that statement with it.
  sqlite3_hard_heap_limit64(kMaxHeapBytes);
}

// Running statements are stopped, so that joining the workers does not wait for them.
SqlService::~SqlService() { close(std::nullopt); }

Result<std::filesystem::path> SqlService::resolve(std::string_view db) const {
  constexpr std::string_view prefix = "sqlite:";
  if (!db.starts_with(prefix)) return fail(fmt::format("unsupported database: {}", db));
  auto name = db.substr(prefix.size());
  // Returned without the base directory, as SQLite knows the in-memory database only by this exact
  // name; `open_or_get` compares against it too.
  if (name == ":memory:") return std::filesystem::path(":memory:");
  std::filesystem::path rel(name);
  // Joining an absolute path with `/` would drop `base_dir_` altogether, and a root name such as
  // "C:" in "C:x.db" can do so on Windows without the path being absolute.
  bool escapes = name.empty() || rel.is_absolute() || rel.has_root_name();
  // Whole path parts are compared: "a/../b.db" is refused although it would end up inside, while
  // "a..b.db" passes.
  for (const auto& part : rel) escapes = escapes || part == "..";
  if (escapes)
    return fail(fmt::format("database file must lie inside the application configuration directory: {}", db));
  return base_dir_ / rel;
}

// The lock is held from the lookup to the insertion, so two loads of one string cannot both open
// the file.
Result<std::shared_ptr<Connection>> SqlService::open_or_get(const std::string& db) {
  std::lock_guard lock(pool_mutex_);
  if (auto it = pool_.find(db); it != pool_.end()) return it->second;
  auto path = resolve(db);
  if (!path) return fail(path.error());
  // SQLite creates a missing file but not its directory, so "sqlite:a/b.db" needs "a" made first.
  if (*path != ":memory:") {
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
  }
  sqlite3* raw = nullptr;
  // No mutex of SQLite's own: a connection runs one call at a time under its lock (only
  // sqlite3_interrupt comes from other threads, which SQLite allows), and every column
  // read of a large answer would take the mutex again.
  int rc =
      sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // A failed open usually still yields a handle. It holds the more precise message, which must be
  // copied before the handle is closed; without a handle only the code's general text is left.
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return fail(message);
  }
  auto conn = std::make_shared<Connection>(raw, db, time_limit_, workers_);
  pool_.emplace(db, conn);
  return conn;
}

Result<std::shared_ptr<Connection>> SqlService::loaded(const std::string& db) const {
  std::lock_guard lock(pool_mutex_);
  auto it = pool_.find(db);
  if (it == pool_.end()) return fail(fmt::format("database {} not loaded", db));
  return it->second;
}

std::shared_ptr<Connection> SqlService::connection(const std::string& db) const {
  std::lock_guard lock(pool_mutex_);
  auto it = pool_.find(db);
  return it == pool_.end() ? nullptr : it->second;
}

Result<std::string> SqlService::load(const std::string& db) {
  auto conn = open_or_get(db);
  if (!conn) return fail(conn.error());
  return db;
}

Result<std::string> SqlService::select(const std::string& db, const std::string& query, const json& values) {
  auto conn = loaded(db);
  if (!conn) return fail(conn.error());
  return (*conn)->with_lock<std::string>([&](Connection& c) { return run_select(c, query, values); });
}

Result<ExecResult> SqlService::execute(const std::string& db, const std::string& query, const json& values) {
  auto conn = loaded(db);
  if (!conn) return fail(conn.error());
  return (*conn)->with_lock<ExecResult>([&](Connection& c) { return run_execute(c, query, values); });
}

// An unknown name is an error, but closing everything succeeds even when the pool is empty.
Status SqlService::close(const std::optional<std::string>& db) {
  std::lock_guard lock(pool_mutex_);
  if (!db) {
    for (auto& [name, conn] : pool_) conn->close();
    pool_.clear();
    return {};
  }
  auto it = pool_.find(*db);
  if (it == pool_.end()) return fail(fmt::format("database {} not loaded", *db));
  it->second->close();
  pool_.erase(it);
  return {};
}

// Queues one call on its connection's queue. A database that is not loaded answers at once.
template <class R, class Run>
void SqlService::post_statement(const std::string& db, Run run, std::function<void(Result<R>)> done) {
  auto conn = loaded(db);
  if (!conn) return done(fail(conn.error()));
  auto c = *conn;
  // Shared because two places may need it: the queued task, or the refusal below when the queue
  // takes no more.
  auto answer = std::make_shared<std::function<void(Result<R>)>>(std::move(done));
  if (!c->post_here([c, run = std::move(run), answer] { (*answer)(c->template with_lock<R>(run)); }))
    (*answer)(fail(fmt::format("database {} has {} calls waiting: wait for their answers first", db, kMaxQueuedCalls)));
}

void SqlService::select_async(std::string db, std::string query, json values,
                              std::function<void(Result<std::string>)> done) {
  // The query and values move into the task, since this call returns before a worker gets to them.
  post_statement<std::string>(
      db,
      [query = std::move(query), values = std::move(values)](Connection& c) { return run_select(c, query, values); },
      std::move(done));
}

void SqlService::execute_async(std::string db, std::string query, json values,
                               std::function<void(Result<ExecResult>)> done) {
  post_statement<ExecResult>(
      db,
      [query = std::move(query), values = std::move(values)](Connection& c) { return run_execute(c, query, values); },
      std::move(done));
}

}  // namespace shell::sql
