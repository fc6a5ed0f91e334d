#include <fmt/format.h>
#include <cctype>

#include "statement.hpp"

namespace shell::sql {

namespace {

constexpr const char* kTextSavepoint = "shell_text";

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

}  // namespace

// A text of several statements is all or nothing: it runs inside a savepoint, unless its
// first statement opens a transaction of its own (BEGIN or SAVEPOINT), in which case
// BEGIN ... COMMIT is the text's own business. Either way a failure undoes everything
// the text did. Values bind from a running offset: each statement takes as many as it
// has parameters ("?NNN" counts within the statement), in order.
Result<ExecResult> run_execute(Connection& conn, const std::string& query, const json& values) {
  if (!values.is_null() && !values.is_array()) return fail("values must be a list");
  sqlite3* db = conn.db();
  const char* text = query.data();
  const char* end = text + query.size();
  std::size_t at = 0;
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

  while (at < query.size()) {
    auto prepared = prepare(conn, query, at);
    if (!prepared) return undo(prepared.error());
    const std::size_t begin = std::exchange(at, prepared->end);
    auto& stmt = prepared->stmt;
    if (!stmt) {
      if (at == begin) break;  // a NUL: SQLite reads no further
      continue;                // a lone ";" or a comment
    }
    const bool controls = prepared->controls_transaction;
    const bool last = only_blanks(text + at, end);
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
      stmt.release();
      return undo("a text of several statements that controls its own transaction must begin with BEGIN or SAVEPOINT");
    }
    auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get()));
    // One statement keeps SQLite's rules (missing values are NULL, extra ones an error);
    // in a text of several, values and parameters must match, checked before anything runs
    // that a text's own COMMIT would keep.
    if (several && (offset + count > value_count || (last && offset + count < value_count))) {
      stmt.release();
      return undo(fmt::format("{} values given, but the statements of the text take {}{}", value_count, offset + count,
                              last ? "" : " or more"));
    }
    auto to_bind = several ? count : value_count;
    for (std::size_t i = 0; i < to_bind; ++i) {
      if (auto st = bind_value(db, stmt.get(), static_cast<int>(i + 1), values[offset + i]); !st) {
        stmt.release();
        return undo(st.error());
      }
    }
    offset += count;
    if (conn.closed()) return undo(conn.closed_error());
    auto before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      auto error = conn.error();
      stmt.release();  // done with before the undo runs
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

}  // namespace shell::sql
