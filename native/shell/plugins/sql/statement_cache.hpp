#pragma once
// The statements a connection has prepared, kept for the next call of the same text: a page
// runs the same few statements again and again, and preparing is most of a small one's cost.
//
// What the authorizer allows is decided when a statement is prepared, and SQLite prepares a
// kept statement again (the authorizer asked again) whenever the schema has changed since, so
// a kept statement can do nothing a fresh one could not. Setting another authorizer expires
// every statement the same way.
#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell::sql {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

class StatementCache {
 public:
  // Texts longer than this are prepared for each call (a long text is rarely run twice).
  static constexpr std::size_t kMaxTextBytes = 8 << 10;
  // Texts kept; the one used longest ago goes first.
  static constexpr std::size_t kMaxTexts = 64;

  struct Entry {
    std::size_t begin = 0;  // where the statement begins in its text
    std::size_t end = 0;    // ... and where the next one may begin
    Stmt stmt;
    bool controls_transaction = false;  // what the authorizer noted when it was prepared
  };

  // The statement of `text` that begins at `begin`, or null.
  Entry* find(const std::string& text, std::size_t begin);
  // Keeps `entry` for `text` and answers where it now lives.
  Entry* keep(const std::string& text, Entry entry);
  void clear();
  std::size_t size() const { return texts_.size(); }

 private:
  struct Text {
    std::string text;
    std::vector<Entry> statements;  // in the order they begin
  };
  std::list<Text> texts_;  // the one used last first
  std::unordered_map<std::string_view, std::list<Text>::iterator> by_text_;
};

}  // namespace shell::sql
