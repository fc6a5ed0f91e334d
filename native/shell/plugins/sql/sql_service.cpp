#include "sql_service.hpp"

#include <sqlite3.h>

#include <deque>
#include <fmt/format.h>
#include <limits>
#include <vector>

#include "shell/runtime.hpp"

namespace shell::sql {

namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

std::string last_error(sqlite3* db) { return sqlite3_errmsg(db); }

Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
    case json::value_t::boolean: rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0); break;
    case json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(fmt::format("integer {} does not fit a 64-bit SQLite integer", u));
      rc = sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
      break;
    }
    case json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, v.get<double>()); break;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Lists and objects are stored as their JSON text.
      auto s = v.dump();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return fail(last_error(db));
  return {};
}

// Values go to parameters 1..n in order: "?NNN" names an index, a bare "?" takes the next one.
Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const json& values) {
  if (values.is_null()) return {};
  if (!values.is_array()) return fail("values must be a list");
  int index = 1;
  for (const auto& v : values) {
    if (auto st = bind_value(db, stmt, index++, v); !st) return st;
  }
  return {};
}

json column_value(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, col);
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      json bytes = json::array();
      for (std::size_t i = 0; i < n; ++i) bytes.push_back(p[i]);
      return bytes;
    }
    default: return nullptr;
  }
}

Result<Stmt> prepare(sqlite3* db, const char*& sql, const char* end) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db, sql, static_cast<int>(end - sql), 0, &raw, &tail);
  if (rc != SQLITE_OK) return fail(last_error(db));
  sql = tail;
  return Stmt(raw);
}

Result<json> run_select(sqlite3* db, const std::string& query, const json& values) {
  const char* sql = query.data();
  const char* end = sql + query.size();
  auto stmt = prepare(db, sql, end);
  if (!stmt) return fail(stmt.error());
  json rows = json::array();
  if (!*stmt) return rows;  // only blanks or comments
  if (auto st = bind_all(db, stmt->get(), values); !st) return fail(st.error());
  int cols = sqlite3_column_count(stmt->get());
  std::vector<std::string> names;
  for (int c = 0; c < cols; ++c) names.emplace_back(sqlite3_column_name(stmt->get(), c));
  for (;;) {
    int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(last_error(db));
    json::object_t row;
    for (int c = 0; c < cols; ++c) row.insert_or_assign(names[c], column_value(stmt->get(), c));
    rows.get_ref<json::array_t&>().emplace_back(std::move(row));
  }
  return rows;
}

Result<ExecResult> run_execute(sqlite3* db, const std::string& query, const json& values) {
  const char* sql = query.data();
  const char* end = sql + query.size();
  ExecResult out;
  // A text of several statements runs them all, each getting the values it has parameters for.
  while (sql < end) {
    auto stmt = prepare(db, sql, end);
    if (!stmt) return fail(stmt.error());
    if (!*stmt) break;
    if (sqlite3_bind_parameter_count(stmt->get()) > 0) {
      if (auto st = bind_all(db, stmt->get(), values); !st) return fail(st.error());
    }
    auto before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(last_error(db));
    // sqlite3_changes keeps the last DML count across DDL, so only count statements that changed rows.
    if (sqlite3_total_changes64(db) != before) out.rows_affected += static_cast<std::uint64_t>(sqlite3_changes64(db));
  }
  out.last_insert_id = sqlite3_last_insert_rowid(db);
  return out;
}

// Statements come from the page: ATTACH and VACUUM INTO would create or write any file the
// user can, past the directory the database names are held to. Only a nameless (temporary)
// database may be attached, which is what a plain VACUUM does.
int confine_files(void*, int action, const char* file, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH && file && *file) return SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

// One open database with its own queue: tasks run one at a time, in queue order.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  template <class F>
  auto with_lock(F&& f) {
    std::lock_guard lock(lock_);
    return f(db_);
  }

  void post(std::function<void()> task, std::shared_ptr<Connection> self) {
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(task));
      if (draining_) return;
      draining_ = true;
    }
    shell::runtime().spawn([self = std::move(self)] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  sqlite3* db_;
  std::mutex lock_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
};

SqlService::SqlService(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}
SqlService::~SqlService() = default;

Result<std::filesystem::path> SqlService::resolve(std::string_view db) const {
  constexpr std::string_view prefix = "sqlite:";
  if (!db.starts_with(prefix)) return fail(fmt::format("unsupported database: {}", db));
  auto name = db.substr(prefix.size());
  if (name == ":memory:") return std::filesystem::path(":memory:");
  std::filesystem::path rel(name);
  bool escapes = name.empty() || rel.is_absolute() || rel.has_root_name();
  for (const auto& part : rel) escapes = escapes || part == "..";
  if (escapes) return fail(fmt::format("database file must lie inside the application configuration directory: {}", db));
  return base_dir_ / rel;
}

Result<std::shared_ptr<Connection>> SqlService::open_or_get(const std::string& db) {
  std::lock_guard lock(pool_mutex_);
  if (auto it = pool_.find(db); it != pool_.end()) return it->second;
  auto path = resolve(db);
  if (!path) return fail(path.error());
  if (*path != ":memory:") {
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return fail(message);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_set_authorizer(raw, confine_files, nullptr);
  sqlite3_extended_result_codes(raw, 1);
  auto conn = std::make_shared<Connection>(raw);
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

Result<json> SqlService::select(const std::string& db, const std::string& query, const json& values) {
  auto conn = loaded(db);
  if (!conn) return fail(conn.error());
  return (*conn)->with_lock([&](sqlite3* h) { return run_select(h, query, values); });
}

Result<ExecResult> SqlService::execute(const std::string& db, const std::string& query, const json& values) {
  auto conn = loaded(db);
  if (!conn) return fail(conn.error());
  return (*conn)->with_lock([&](sqlite3* h) { return run_execute(h, query, values); });
}

Status SqlService::close(const std::optional<std::string>& db) {
  std::lock_guard lock(pool_mutex_);
  if (!db) {
    pool_.clear();
    return {};
  }
  if (pool_.erase(*db) == 0) return fail(fmt::format("database {} not loaded", *db));
  return {};
}

void SqlService::load_async(std::string db, std::function<void(Result<std::string>)> done) {
  shell::runtime().spawn([this, db = std::move(db), done = std::move(done)] { done(load(db)); });
}

namespace {
// Queues one statement on its connection's queue; a database that is not
// loaded answers on the run time, so `done` never runs on the caller's thread.
template <class R, class Run>
void post_statement(Result<std::shared_ptr<Connection>> conn, Run run, std::function<void(Result<R>)> done) {
  if (!conn) {
    shell::runtime().spawn([e = conn.error(), done = std::move(done)] { done(fail(e)); });
    return;
  }
  auto c = *conn;
  c->post([c, run = std::move(run), done = std::move(done)] { done(c->with_lock(run)); }, c);
}
}  // namespace

void SqlService::select_async(std::string db, std::string query, json values, std::function<void(Result<json>)> done) {
  post_statement<json>(
      loaded(db), [query = std::move(query), values = std::move(values)](sqlite3* h) { return run_select(h, query, values); },
      std::move(done));
}

void SqlService::execute_async(std::string db, std::string query, json values,
                               std::function<void(Result<ExecResult>)> done) {
  post_statement<ExecResult>(
      loaded(db),
      [query = std::move(query), values = std::move(values)](sqlite3* h) { return run_execute(h, query, values); },
      std::move(done));
}

}  // namespace shell::sql
