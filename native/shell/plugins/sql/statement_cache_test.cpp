#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "connection.hpp"
#include "plugin_test_util.hpp"
#include "sql_test_support.hpp"

using shell::json;
namespace fs = std::filesystem;

namespace {

// A kept statement is the one SQLite prepares again when the schema changes, the authorizer
// asked again: so a table that changed shape answers its new columns, one that went is missing,
// and a view that now calls what is refused is refused, however often the text ran before.
TEST_F(SqlTest, KeptStatementsFollowTheSchemaAndTheAuthorizerStillDecides) {
  ok("load", {{"db", db}});
  ok("execute",
     {{"db", db}, {"query", "CREATE TABLE t (x); INSERT INTO t VALUES (1); CREATE TEMP VIEW v AS SELECT x FROM t"}});
  const json all = {{"db", db}, {"query", "SELECT * FROM t"}};
  const json through_view = {{"db", db}, {"query", "SELECT x FROM v"}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ok("select", all), json::parse(R"([{"x":1}])"));
    EXPECT_EQ(ok("select", through_view), json::parse(R"([{"x":1}])"));
  }
  ok("execute", {{"db", db}, {"query", "ALTER TABLE t ADD COLUMN y DEFAULT 'new'"}});
  EXPECT_EQ(ok("select", all), json::parse(R"([{"x":1,"y":"new"}])"));
  // The same text, the view behind it now asks for a native pointer (a temporary view: SQLite
  // itself refuses it in a view of the file).
  ok("execute", {{"db", db}, {"query", "DROP VIEW v; CREATE TEMP VIEW v AS SELECT fts3_tokenizer('simple') AS x"}});
  for (int i = 0; i < 2; ++i) {
    auto e = err("select", through_view);
    EXPECT_NE(e.find("not authorized"), std::string::npos) << e;
  }
  ok("execute", {{"db", db}, {"query", "DROP TABLE t"}});
  EXPECT_EQ(err("select", all), "no such table: t");
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (z); INSERT INTO t VALUES (3)"}});
  EXPECT_EQ(ok("select", all), json::parse(R"([{"z":3}])"));
}

// Each call starts from its own values: one that gives fewer than the last leaves the rest NULL,
// as a freshly prepared statement would, in a text of one statement and of several.
TEST_F(SqlTest, KeptStatementsForgetTheLastCallsValues) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (a, b)"}});
  const std::string one = "INSERT INTO t VALUES (?1, ?2)";
  const std::string several = "INSERT INTO t VALUES (?, 'x'); INSERT INTO t VALUES (?, ?2)";
  struct Case {
    std::string query;
    json values;
  };
  const Case cases[] = {
      {one, {1, 2}}, {one, {3}}, {several, {4, 5, 6}}, {several, {7, 8, nullptr}}, {one, json::array()},
  };
  for (const auto& c : cases) ok("execute", {{"db", db}, {"query", c.query}, {"values", c.values}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT a, b FROM t ORDER BY rowid"}}),
            json::parse(R"([{"a":1,"b":2},{"a":3,"b":null},{"a":4,"b":"x"},{"a":5,"b":6},
                            {"a":7,"b":"x"},{"a":8,"b":null},{"a":null,"b":null}])"));
}

// What a text may do is checked on every call, kept or not: a refused statement stays refused,
// a text whose later statement ends the transaction is refused again before it changes anything,
// and the time limit stops a kept statement as it stopped the fresh one.
TEST_F(SqlTest, RefusalsAndTheTimeLimitHoldOnEveryCall) {
  plugin = std::make_unique<shell::sql::SqlPlugin>(dir / "config", std::chrono::milliseconds(300));
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  const auto outside = (dir / "outside.db").string();
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(err("execute", {{"db", db}, {"query", "ATTACH '" + outside + "' AS o"}}).find("not authorized"),
              std::string::npos);
    EXPECT_EQ(err("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?1); COMMIT"}, {"values", {i}}}),
              "a text of several statements that controls its own transaction must begin with BEGIN or SAVEPOINT");
    EXPECT_EQ(err("select", {{"db", db}, {"query", endless}}), "the statement was stopped after running for 300 ms");
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM t"}}), json::parse(R"([{"n":0}])"));
}

// However many texts a page runs, a connection keeps a bounded number, the ones used last; and
// closing it lets go of the file, kept statements and all.
TEST_F(SqlTest, KeptStatementsAreBoundedAndGoWithTheirConnection) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  const std::string again = "SELECT count(*) AS n FROM t";
  for (int i = 0; i < 3 * static_cast<int>(shell::sql::StatementCache::kMaxTexts); ++i) {
    ok("select", {{"db", db}, {"query", again}});
    ok("select", {{"db", db}, {"query", "SELECT " + std::to_string(i) + " AS i FROM t"}});
  }
  auto conn = plugin->service()->connection(db);
  ASSERT_NE(conn, nullptr);
  conn->with_lock<bool>([&](shell::sql::Connection& c) {
    EXPECT_EQ(c.statements().size(), shell::sql::StatementCache::kMaxTexts);
    EXPECT_NE(c.statements().find(again, 0), nullptr) << "the text used all along was let go";
    return true;
  });
  conn.reset();
  const auto file = fs::canonical(dir / "config" / "notes.db");
  auto file_open = [&] {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
  };
  ASSERT_TRUE(file_open());
  ok("close", {{"db", db}});
  // The worker that ran the last statement may still hold the connection for a moment.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file_open() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_FALSE(file_open()) << "the database is still open after close";
}

}  // namespace
