#pragma once
// Preparing, binding and running the page's statements on one connection (under its lock).
#include <sqlite3.h>

#include <memory>
#include <string>

#include "connection.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell::sql {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Prepares the statement at `sql` and moves `sql` past it; a null statement for blanks or comments.
Result<Stmt> prepare(Connection& conn, const char*& sql, const char* end);
Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v);
// Values go to parameters 1..n in order: "?NNN" names an index, a bare "?" takes the next one.
Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const json& values);

// A select's rows as JSON text (answer_json.hpp), at most kMaxAnswerBytes of it.
Result<std::string> run_select(Connection& conn, const std::string& query, const json& values);
// One statement, or a text of several as one transaction.
Result<ExecResult> run_execute(Connection& conn, const std::string& query, const json& values);

}  // namespace shell::sql
