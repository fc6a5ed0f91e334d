#include "sql_service.hpp"

#include <sqlite3.h>

#include <fmt/format.h>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

// The answer of a select is written as JSON text on the worker, row by row, and passed
// through unchanged to the page: the same text the shell's JSON writer gives for the
// same rows (keys in byte order, the last of equal names kept, blobs as lists of byte
// values, integers exact, reals as the writer prints them, bad UTF-8 replaced).

// The length of the well-formed UTF-8 sequence at `p`, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  unsigned c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Appends `n` bytes as a JSON string.
void append_text(std::string& out, const char* text, std::size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + n;
  out += '"';
  while (p < end) {
    const auto* run = p;
    // Eight bytes at a time while none of them needs a look (most text).
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      // A byte of 0x80 or more, below 0x20, a quote or a backslash.
      if ((v & highs) | ((v - ones * 0x20) & ~v & highs) | zero_byte(v ^ (ones * '"')) | zero_byte(v ^ (ones * '\\')))
        break;
      p += 8;
    }
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned c = *p;
    if (c >= 0x80) {
      std::size_t len = utf8_length(p, end);
      if (len == 0) {
        // Rare: the writer's own replacement rules, byte for byte.
        out.resize(start);
        out += json(std::string(text, n)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
    ++p;
  }
  out += '"';
}

// What `n` bytes of text take in a JSON answer at most, quotes and escapes included.
std::size_t text_cost(const char* p, std::size_t n) {
  std::size_t cost = n + 2;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\')
      cost += 1;
    else if (c < 0x20)
      cost += 5;  // \u00XX
    else if (c >= 0x80)
      cost += 2;  // a bad byte becomes U+FFFD
  }
  return cost;
}

template <class T>
void append_number(std::string& out, T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Appends one column, or answers false when the answer would pass `limit` bytes
// (checked before a large value is copied).
bool append_column(std::string& out, sqlite3_stmt* stmt, int col, std::size_t limit) {
  auto room = [&] { return out.size() < limit ? limit - out.size() : 0; };
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: append_number(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, col))); break;
    case SQLITE_FLOAT: out += json(sqlite3_column_double(stmt, col)).dump(); break;
    case SQLITE_TEXT: {
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      if (n + 2 > room()) return false;
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // Escapes can make it up to six times as long: count first when that could matter.
      if (6 * n + 2 > room() && text_cost(p, n) > room()) return false;
      append_text(out, p, n);
      break;
    }
    case SQLITE_BLOB: {
      // At least "0," for each byte.
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      if (n > room() / 2) return false;
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
      out += '[';
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        append_number(out, static_cast<unsigned>(p[i]));
      }
      out += ']';
      break;
    }
    default: out += "null"; break;
  }
  return out.size() <= limit;
}

std::string too_large() {
  return fmt::format("the answer would be larger than {} MiB: select fewer rows or smaller values",
                     kMaxAnswerBytes >> 20);
}

// True when what is left of a text holds no further statement.
bool only_blanks(const char* p, const char* end) {
  while (p < end) {
    if (*p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
      ++p;
    } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      p += 2;
      while (end - p >= 2 && !(p[0] == '*' && p[1] == '/')) ++p;
      p = end - p >= 2 ? p + 2 : end;
    } else {
      return *p == '\0';  // SQLite reads no further than a NUL
    }
  }
  return true;
}

// Statements come from the page. The authorizer keeps them inside their database
// and away from what could reach native memory:
// - ATTACH and VACUUM INTO would create or write any file the user can. Only a nameless
//   (temporary) database may be attached, which is what a plain VACUUM does; a name
//   that is not a literal (a bound value, an expression) arrives as null and is refused.
// - fts3_tokenizer() answers and accepts raw native pointers.
// - writable_schema lets a statement write a schema SQLite then trusts.
// It also notes transaction control, which a text of several statements must put first.
struct Guard {
  bool transaction_control = false;
};

int authorize(void* data, int action, const char* a1, const char* a2, const char*, const char*) {
  auto* guard = static_cast<Guard*>(data);
  switch (action) {
    case SQLITE_ATTACH: return a1 && !*a1 ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION: return a2 && sqlite3_stricmp(a2, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      if (!a1) return SQLITE_OK;
      return sqlite3_stricmp(a1, "writable_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: guard->transaction_control = true; return SQLITE_OK;
    default: return SQLITE_OK;
  }
}

}  // namespace

// One open database with its own queue: tasks run one at a time, in queue order, on the
// service's workers. Every call's statements run under a time limit, and closing the
// connection stops the one that runs.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(sqlite3* db, std::string name, std::chrono::milliseconds limit, Runtime& workers)
      : db_(db), name_(std::move(name)), limit_(limit), queue_(std::make_shared<SerialQueue>(workers)) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, kMaxColumns);
    sqlite3_limit(db_, SQLITE_LIMIT_EXPR_DEPTH, kMaxExpressionDepth);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, kMaxAttached);
    sqlite3_extended_result_codes(db_, 1);
    // A file database keeps a write-ahead log and syncs it at checkpoints only: a commit
    // costs no sync, and a power cut can lose the last commits but never corrupts the file.
    // A database another program holds in another mode stays in that mode.
    const char* file = sqlite3_db_filename(db_, "main");
    if (file && *file)
      sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Checkpoints (the only syncs) run as tasks of their own, so the commit that fills the log answers first.
    sqlite3_wal_hook(db_, on_wal_commit, this);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_set_authorizer(db_, authorize, &guard_);
    sqlite3_progress_handler(db_, 1000, on_progress, this);
  }
  ~Connection() { sqlite3_close_v2(db_); }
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

  // Stops the statement that runs; later ones are refused.
  void close() {
    closed_ = true;
    sqlite3_interrupt(db_);
  }

  sqlite3* db() const { return db_; }
  bool closed() const { return closed_; }
  Guard& guard() { return guard_; }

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

  static int on_wal_commit(void* data, sqlite3*, const char*, int pages) {
    auto* c = static_cast<Connection*>(data);
    if (pages >= kCheckpointPages && !c->checkpoint_queued_.exchange(true)) {
      c->post([weak = c->weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->lock_);
        self->checkpoint_queued_ = false;
        if (!self->closed_) sqlite3_wal_checkpoint_v2(self->db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }, true);
    }
    return SQLITE_OK;
  }

  static int on_progress(void* data) {
    auto* c = static_cast<Connection*>(data);
    std::int64_t deadline = c->deadline_;
    if (deadline == kNoDeadline) return 0;
    return c->closed_ || std::chrono::steady_clock::now().time_since_epoch().count() > deadline ? 1 : 0;
  }

  sqlite3* db_;
  std::string name_;
  std::chrono::milliseconds limit_;
  Guard guard_;
  std::atomic<bool> closed_{false};
  std::atomic<std::int64_t> deadline_{kNoDeadline};
  std::mutex lock_;
  std::shared_ptr<SerialQueue> queue_;
  std::atomic<bool> checkpoint_queued_{false};
};

namespace {

Result<Stmt> prepare(Connection& conn, const char*& sql, const char* end) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(conn.db(), sql, static_cast<int>(end - sql), 0, &raw, &tail);
  if (rc != SQLITE_OK) return fail(conn.error());  // an interrupt can reach a prepare too
  sql = tail;
  return Stmt(raw);
}

Result<std::string> run_select(Connection& conn, const std::string& query, const json& values) {
  sqlite3* db = conn.db();
  const char* sql = query.data();
  const char* end = sql + query.size();
  auto stmt = prepare(conn, sql, end);
  if (!stmt) return fail(stmt.error());
  std::string out = "[";
  if (!*stmt) return out + "]";  // only blanks or comments
  out.reserve(64 << 10);
  if (auto st = bind_all(db, stmt->get(), values); !st) return fail(st.error());
  // A row is an object: its keys in byte order, the last column of a name wins.
  std::map<std::string, int> by_name;
  for (int c = 0; c < sqlite3_column_count(stmt->get()); ++c) by_name[sqlite3_column_name(stmt->get(), c)] = c;
  std::vector<std::pair<std::string, int>> keys;  // `"name":` and its column
  for (const auto& [name, c] : by_name) {
    std::string key;
    append_text(key, name.data(), name.size());
    keys.emplace_back(std::move(key) + ':', c);
  }
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(conn.error());
    out += first ? "{" : ",{";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k) out += ',';
      out += keys[k].first;
      if (!append_column(out, stmt->get(), keys[k].second, kMaxAnswerBytes - 2)) return fail(too_large());
    }
    out += '}';
    if (out.size() > kMaxAnswerBytes - 1) return fail(too_large());
  }
  out += ']';
  return out;
}

constexpr const char* kTextSavepoint = "shell_text";

// A text of several statements is all or nothing: it runs inside a savepoint, unless its
// first statement opens a transaction of its own (BEGIN or SAVEPOINT), in which case
// BEGIN ... COMMIT is the text's own business. Either way a failure undoes everything
// the text did. Values bind from a running offset: each statement takes as many as it
// has parameters ("?NNN" counts within the statement), in order.
Result<ExecResult> run_execute(Connection& conn, const std::string& query, const json& values) {
  if (!values.is_null() && !values.is_array()) return fail("values must be a list");
  sqlite3* db = conn.db();
  const char* sql = query.data();
  const char* end = sql + query.size();
  const bool was_autocommit = sqlite3_get_autocommit(db) != 0;
  const std::size_t value_count = values.is_array() ? values.size() : 0;
  std::size_t offset = 0;
  bool first = true;
  bool several = false;  // the text holds more than one statement
  bool wrapped = false;  // ... and runs inside the service's savepoint
  ExecResult out;

  auto undo = [&](std::string error) -> Result<ExecResult> {
    if (wrapped && !sqlite3_get_autocommit(db)) {
      conn.run_unlimited(fmt::format("ROLLBACK TO {0}; RELEASE {0}", kTextSavepoint).c_str());
    }
    // A transaction the text opened itself (or one that outlived the savepoint).
    if (was_autocommit && !sqlite3_get_autocommit(db)) conn.run_unlimited("ROLLBACK");
    return fail(std::move(error));
  };

  while (sql < end) {
    const char* at = sql;
    conn.guard().transaction_control = false;
    auto stmt = prepare(conn, sql, end);
    if (!stmt) return undo(stmt.error());
    if (!*stmt) {
      if (sql == at) break;  // a NUL: SQLite reads no further
      continue;              // a lone ";" or a comment
    }
    const bool controls = conn.guard().transaction_control;
    const bool last = only_blanks(sql, end);
    if (first) {
      first = false;
      several = !last;
      if (several && !controls) {
        if (sqlite3_exec(db, fmt::format("SAVEPOINT {}", kTextSavepoint).c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK)
          return fail(last_error(db));
        wrapped = true;
      }
    } else if (wrapped && controls) {
      stmt->reset();
      return undo("a text of several statements that controls its own transaction must begin with BEGIN or SAVEPOINT");
    }
    auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt->get()));
    // One statement keeps SQLite's rules (missing values are NULL, extra ones an error);
    // in a text of several, values and parameters must match, checked before anything runs
    // that a text's own COMMIT would keep.
    if (several && (offset + count > value_count || (last && offset + count < value_count))) {
      stmt->reset();
      return undo(fmt::format("{} values given, but the statements of the text take {}{}", value_count, offset + count,
                              last ? "" : " or more"));
    }
    auto to_bind = several ? count : value_count;
    for (std::size_t i = 0; i < to_bind; ++i) {
      if (auto st = bind_value(db, stmt->get(), static_cast<int>(i + 1), values[offset + i]); !st) {
        stmt->reset();
        return undo(st.error());
      }
    }
    offset += count;
    if (conn.closed()) return undo(conn.closed_error());
    auto before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      auto error = conn.error();
      stmt->reset();  // finalised before the undo runs
      return undo(std::move(error));
    }
    // sqlite3_changes keeps the last DML count across DDL, so only count statements that changed rows.
    if (sqlite3_total_changes64(db) != before) out.rows_affected += static_cast<std::uint64_t>(sqlite3_changes64(db));
  }
  if (wrapped) {
    // A statement of the text may have ended the savepoint's transaction already.
    if (!sqlite3_get_autocommit(db) &&
        sqlite3_exec(db, fmt::format("RELEASE {}", kTextSavepoint).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return undo(last_error(db));
  }
  out.last_insert_id = sqlite3_last_insert_rowid(db);
  return out;
}

}  // namespace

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
  if (name == ":memory:") return std::filesystem::path(":memory:");
  std::filesystem::path rel(name);
  bool escapes = name.empty() || rel.is_absolute() || rel.has_root_name();
  for (const auto& part : rel) escapes = escapes || part == "..";
  if (escapes)
    return fail(fmt::format("database file must lie inside the application configuration directory: {}", db));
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
  // No mutex of SQLite's own: a connection runs one call at a time under its lock (only
  // sqlite3_interrupt comes from other threads, which SQLite allows), and every column
  // read of a large answer would take the mutex again.
  int rc =
      sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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
  auto answer = std::make_shared<std::function<void(Result<R>)>>(std::move(done));
  if (!c->post([c, run = std::move(run), answer] { (*answer)(c->template with_lock<R>(run)); }))
    (*answer)(fail(fmt::format("database {} has {} calls waiting: wait for their answers first", db, kMaxQueuedCalls)));
}

void SqlService::select_async(std::string db, std::string query, json values,
                              std::function<void(Result<std::string>)> done) {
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
