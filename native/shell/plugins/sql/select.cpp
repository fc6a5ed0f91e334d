#include <fmt/format.h>
#include <map>
#include <utility>
#include <vector>

#include "answer_json.hpp"
#include "statement.hpp"

namespace shell::sql {

namespace {

std::string too_large() {
  return fmt::format("the answer would be larger than {} MiB: select fewer rows or smaller values",
                     kMaxAnswerBytes >> 20);
}

// A row is an object: its keys in byte order, the last column of a name wins.
std::vector<std::pair<std::string, int>> row_keys(sqlite3_stmt* stmt) {
  std::map<std::string, int> by_name;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) by_name[sqlite3_column_name(stmt, c)] = c;
  std::vector<std::pair<std::string, int>> keys;
  for (const auto& [name, c] : by_name) {
    std::string key;
    append_text(key, name.data(), name.size());
    keys.emplace_back(std::move(key) + ':', c);
  }
  return keys;
}

}  // namespace

Result<std::string> run_select(Connection& conn, const std::string& query, const json& values) {
  sqlite3* db = conn.db();
  auto prepared = prepare(conn, query, 0);
  if (!prepared) return fail(prepared.error());
  auto& stmt = prepared->stmt;
  std::string out = "[";
  if (!stmt) return out + "]";  // only blanks or comments
  out.reserve(64 << 10);
  if (auto st = bind_all(db, stmt.get(), values); !st) return fail(st.error());
  std::vector<std::pair<std::string, int>> keys;  // `"name":` and its column
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(conn.error());
    // The columns are read once the statement runs: a kept one is prepared again in its first
    // step when the schema has changed, and may answer other columns than before.
    if (first) keys = row_keys(stmt.get());
    out += first ? "{" : ",{";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k) out += ',';
      out += keys[k].first;
      if (!append_column(out, stmt.get(), keys[k].second, kMaxAnswerBytes - 2)) return fail(too_large());
    }
    out += '}';
    if (out.size() > kMaxAnswerBytes - 1) return fail(too_large());
  }
  out += ']';
  return out;
}

}  // namespace shell::sql
