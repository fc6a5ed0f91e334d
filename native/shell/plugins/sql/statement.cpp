/*
 * Turns a text and its JSON values into a SQLite statement ready to step. A caller walks a text of
 * several statements by passing the end of one prepare as the begin of the next, and fills each
 * statement's parameters with bind_all.
 */
#include "statement.hpp"

#include <fmt/format.h>
#include <cstdint>
#include <limits>

namespace shell::sql {

Result<PreparedAt> prepare(Connection& conn, const std::string& text, std::size_t begin) {
  auto& kept = conn.statements();
  if (auto* entry = kept.find(text, begin))
    return PreparedAt{Prepared(entry->stmt.get()), entry->end, entry->controls_transaction};
  const bool keep = text.size() <= StatementCache::kMaxTextBytes;
  sqlite3_stmt* raw = nullptr;
  const char* sql = text.data() + begin;
  const char* tail = nullptr;
  // Cleared before the prepare and read right after it, so it tells of this statement alone. A
  // kept statement carries the answer in its entry instead.
  conn.guard().transaction_control = false;
  int rc = sqlite3_prepare_v3(conn.db(), sql, static_cast<int>(text.size() - begin),
                              keep ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail);
  if (rc != SQLITE_OK) return fail(conn.error());  // an interrupt can reach a prepare too
  // For "SELECT 1; SELECT 2" from 0, the tail lies just past the semicolon, so end is 9.
  const auto end = static_cast<std::size_t>(tail - text.data());
  const bool controls = conn.guard().transaction_control;
  // Blanks and comments prepare to null without an error and are not kept; a statement of a long
  // text belongs to the caller alone.
  if (!raw || !keep) return PreparedAt{Prepared(Stmt(raw)), end, controls};
  auto* entry = kept.keep(text, {begin, end, Stmt(raw), controls});
  return PreparedAt{Prepared(entry->stmt.get()), end, controls};
}

Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
    case json::value_t::boolean: rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0); break;
    case json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // The cast below would wrap: 9223372036854775808 would be stored as the lowest negative
      // integer.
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
      // SQLITE_TRANSIENT makes SQLite copy the bytes, as s is gone before the statement runs.
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return fail(last_error(db));
  return {};
}

Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const json& values) {
  if (values.is_null()) return {};
  if (!values.is_array()) return fail("values must be a list");
  // SQLite counts parameters from 1. The first value that fails to bind ends the loop with its
  // error.
  int index = 1;
  for (const auto& v : values) {
    if (auto st = bind_value(db, stmt, index++, v); !st) return st;
  }
  return {};
}

}  // namespace shell::sql
