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

}  // namespace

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

}  // namespace shell::sql
