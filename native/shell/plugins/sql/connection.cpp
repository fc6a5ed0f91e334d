#include "connection.hpp"

namespace shell::sql {

Connection::Connection(sqlite3* db, std::string name, std::chrono::milliseconds limit, Runtime& workers)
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
  if (file && *file) sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // Checkpoints (the only syncs) run as tasks of their own, so the commit that fills the log answers first.
  sqlite3_wal_hook(db_, on_wal_commit, this);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_set_authorizer(db_, authorize, &guard_);
  sqlite3_progress_handler(db_, 1000, on_progress, this);
}

int Connection::on_wal_commit(void* data, sqlite3*, const char*, int pages) {
  auto* c = static_cast<Connection*>(data);
  if (pages >= kCheckpointPages && !c->checkpoint_queued_.exchange(true)) {
    c->post(
        [weak = c->weak_from_this()] {
          auto self = weak.lock();
          if (!self) return;
          std::lock_guard lock(self->lock_);
          self->checkpoint_queued_ = false;
          if (!self->closed_)
            sqlite3_wal_checkpoint_v2(self->db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        },
        true);
  }
  return SQLITE_OK;
}

int Connection::on_progress(void* data) {
  auto* c = static_cast<Connection*>(data);
  std::int64_t deadline = c->deadline_;
  if (deadline == kNoDeadline) return 0;
  return c->closed_ || std::chrono::steady_clock::now().time_since_epoch().count() > deadline ? 1 : 0;
}

}  // namespace shell::sql
