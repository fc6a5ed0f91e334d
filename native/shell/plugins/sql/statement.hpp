#pragma once
// Preparing, binding and running the page's statements on one connection (under its lock).
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

#include "connection.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell::sql {

// A statement prepared for one call. One the connection keeps is reset and its values cleared
// once the call is done with it (so the next call starts from no values, as a fresh one does);
// any other is finalised.
class Prepared {
 public:
  Prepared() = default;
  explicit Prepared(sqlite3_stmt* kept) : kept_(kept) {}
  explicit Prepared(Stmt own) : own_(std::move(own)) {}
  Prepared(Prepared&& other) noexcept : kept_(std::exchange(other.kept_, nullptr)), own_(std::move(other.own_)) {}
  Prepared& operator=(Prepared&& other) noexcept {
    if (this != &other) {
      release();
      kept_ = std::exchange(other.kept_, nullptr);
      own_ = std::move(other.own_);
    }
    return *this;
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() { release(); }

  sqlite3_stmt* get() const { return kept_ ? kept_ : own_.get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Done with it: from here on it holds no lock and no values.
  void release() {
    if (kept_) {
      sqlite3_reset(kept_);
      sqlite3_clear_bindings(kept_);
      kept_ = nullptr;
    }
    own_.reset();
  }

 private:
  sqlite3_stmt* kept_ = nullptr;
  Stmt own_;
};

struct PreparedAt {
  Prepared stmt;                      // null for blanks or comments
  std::size_t end = 0;                // where the next statement of the text may begin
  bool controls_transaction = false;  // BEGIN, COMMIT, SAVEPOINT and the like
};

// The statement of `text` that begins at `begin`: the connection's kept one, or prepared now
// (and kept when the text is short enough).
Result<PreparedAt> prepare(Connection& conn, const std::string& text, std::size_t begin);
Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v);
// Values go to parameters 1..n in order: "?NNN" names an index, a bare "?" takes the next one.
Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const json& values);

// A select's rows as JSON text (answer_json.hpp), at most kMaxAnswerBytes of it.
Result<std::string> run_select(Connection& conn, const std::string& query, const json& values);
// One statement, or a text of several as one transaction.
Result<ExecResult> run_execute(Connection& conn, const std::string& query, const json& values);

}  // namespace shell::sql
