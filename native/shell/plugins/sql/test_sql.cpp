/*
 * Drives the SQL plug-in through its load, select, execute and close commands and compares whole
 * JSON answers and exact error texts. Each test has a fresh plug-in and folder, and loads the
 * database before it runs statements, since they are refused on a database that is not loaded.
 * Tests of ordering and sharing queue calls as futures or compare the connections the service
 * hands out; one opens the same file with plain SQLite to act as a second writer.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "plugin_test_util.hpp"
#include "sql_plugin.hpp"

using plugin_test::call;
using plugin_test::call_async;
using shell::json;
namespace fs = std::filesystem;

namespace {

// The folder name joins the process id and the test name, so tests running at the same time never
// meet in one database file.
class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orva-sql-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by an aborted run could otherwise bring old
    // tables into this test.
    fs::remove_all(dir);
    plugin = std::make_unique<shell::sql::SqlPlugin>(dir / "config");
  }
  void TearDown() override {
    // Destroying the plug-in before the folder lets it finish with its files while they are still
    // there.
    plugin.reset();
    fs::remove_all(dir);
  }
  // The checks are EXPECTs: a failed call is recorded with its error text, but the test goes on
  // with whatever value came back.
  json ok(const std::string& cmd, json args) {
    auto a = call(*plugin, cmd, std::move(args));
    EXPECT_TRUE(a.handled);
    EXPECT_TRUE(a.ok) << cmd << ": " << a.error();
    return a.value;
  }
  std::string err(const std::string& cmd, json args) {
    auto a = call(*plugin, cmd, std::move(args));
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok) << cmd << " answered " << a.value.dump();
    return a.error();
  }
  fs::path dir;
  std::unique_ptr<shell::sql::SqlPlugin> plugin;
  const std::string db = "sqlite:orva.db";
};

// The path after "sqlite:" is taken relative to the configuration folder, so "sqlite:orva.db"
// becomes config/orva.db.
TEST_F(SqlTest, LoadCreatesTheFileInTheConfigDirectoryAndAnswersTheDbString) {
  EXPECT_EQ(ok("load", {{"db", db}}), db);
  EXPECT_TRUE(fs::exists(dir / "config" / "orva.db"));
}

// The timestamps need more than 32 bits, and the largest 64-bit integer cannot be held by a double
// without rounding, so any detour through a narrower or floating type would show here.
TEST_F(SqlTest, UpsertAndTypeMappingKeepSixtyFourBitIntegersExact) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db},
                 {"query", "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT, n INTEGER, r REAL)"},
                 {"values", json::array()}});
  const char* upsert =
      "INSERT INTO metadata (key, value, n, r) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, n = excluded.n, r = excluded.r";
  // The answer is a pair: rows affected, then the last insert id.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", upsert}, {"values", {"k", "first", 1734806444123LL, 0.5}}}),
            json::array({1, 1}));
  // The key exists already, so the upsert updates row 1: one row is affected and the last insert
  // id is still 1.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", upsert}, {"values", {"k", "second", 1734806444999LL, 2.25}}}),
            json::array({1, 1}));
  ok("execute", {{"db", db}, {"query", upsert},
                 {"values", {"edge", nullptr, std::numeric_limits<std::int64_t>::min(), nullptr}}});
  ok("execute", {{"db", db}, {"query", upsert},
                 {"values", {"max", "", std::numeric_limits<std::int64_t>::max(), -1e300}}});

  auto rows = ok("select", {{"db", db}, {"query", "SELECT key, value, n, r FROM metadata ORDER BY rowid"}, {"values", json::array()}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (json{{"key", "k"}, {"value", "second"}, {"n", 1734806444999LL}, {"r", 2.25}}));
  // The kinds are checked apart from the values because JSON numbers compare equal across kinds, 2
  // with 2.0 for example.
  EXPECT_TRUE(rows[0]["n"].is_number_integer());
  EXPECT_TRUE(rows[0]["r"].is_number_float());
  EXPECT_TRUE(rows[1]["value"].is_null());
  EXPECT_TRUE(rows[1]["r"].is_null());
  EXPECT_EQ(rows[1]["n"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(rows[2]["n"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rows[2]["value"], "");
  // The exact digits reach the page's JSON text.
  EXPECT_NE(rows[0].dump().find("1734806444999"), std::string::npos);
}

TEST_F(SqlTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"}});
  // One statement adds rows 1 to 3, so three rows are affected and the last id is 3.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", "INSERT INTO t (v) VALUES (?), (?), (?)"}, {"values", {"a", "b", "c"}}}),
            json::array({3, 3}));
  // Only ids 2 and 3 match, which turns "b" and "c" into "xb" and "xc"; an update leaves the last
  // insert id at 3.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", "UPDATE t SET v = ?1 || v WHERE id >= ?2"}, {"values", {"x", 2}}}),
            json::array({2, 3}));
  // DDL after DML affects no rows, although SQLite's own change count still says 2.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", "CREATE INDEX i ON t (v)"}})[0], 0);
  // ?1 stands twice in the text but takes one value, so this looks for "xb" or "xb!" and finds the
  // first.
  auto rows = ok("select", {{"db", db}, {"query", "SELECT v FROM t WHERE v = ?1 OR v = ?1 || ?2"}, {"values", {"xb", "!"}}});
  EXPECT_EQ(rows, json::array({json{{"v", "xb"}}}));
}

TEST_F(SqlTest, BadStatementsRejectWithSqliteText) {
  ok("load", {{"db", db}});
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELEC 1"}}), "near \"SELEC\": syntax error");
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x TEXT NOT NULL)"}});
  // A null inside the list is bound as a real NULL and so reaches the column's constraint.
  EXPECT_EQ(err("execute", {{"db", db}, {"query", "INSERT INTO t (x) VALUES (?1)"}, {"values", {nullptr}}}),
            "NOT NULL constraint failed: t.x");
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT * FROM missing"}}), "no such table: missing");
  // A value too many is an error and is not dropped: the second has no parameter to go to, and
  // SQLite refuses index 2.
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT ?1"}, {"values", {1, 2}}}), "column index out of range");
}

// No case here leaves a database loaded, which also pins the order of the checks: a select without
// a query complains of the missing key, not of the database.
TEST_F(SqlTest, ArgumentAndDatabaseErrors) {
  struct Case {
    std::string command;
    json args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"load", json::object(), "invalid args `db` for command `load`: command load missing required key db"},
      {"load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"select", {{"db", db}}, "invalid args `query` for command `select`: command select missing required key query"},
      {"execute", {{"db", db}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string \"x\", expected a sequence"},
      {"select", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}}, "database sqlite:never.db not loaded"},
      {"load", {{"db", "sqlite:../escape.db"}},
       "database file must lie inside the application configuration directory: sqlite:../escape.db"},
      {"load", {{"db", "sqlite:/tmp/abs.db"}},
       "database file must lie inside the application configuration directory: sqlite:/tmp/abs.db"},
      {"load", {{"db", "postgres://x"}}, "unsupported database: postgres://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.message) << c.args.dump();
  // "../escape.db" seen from the config folder would land here, so the refusal must come before
  // the file is created.
  EXPECT_FALSE(fs::exists(dir / "escape.db"));
  // An unknown command is reported as not handled, which is different from a handled command that
  // fails.
  EXPECT_FALSE(call(*plugin, "drop", json::object()).handled);
}

// Statements can name files too: they must not reach past the configuration directory.
TEST_F(SqlTest, StatementsCannotWriteFilesOutsideTheDatabase) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t(x); INSERT INTO t VALUES (1)"}});
  const auto outside = (dir / "outside.db").string();
  // The last text hides its ATTACH behind a harmless select, so the statements after the first
  // must be checked as well.
  for (const std::string query : {"ATTACH DATABASE '" + outside + "' AS o", "VACUUM INTO '" + outside + "'",
                                  "SELECT 1; ATTACH '" + outside + "' AS o"}) {
    // SQLite's own words: "not authorized" (ATTACH) or "authorization denied" (VACUUM INTO).
    EXPECT_NE(err("execute", {{"db", db}, {"query", query}}).find("authoriz"), std::string::npos) << query;
    // An error alone is not enough: the file must not have been created on the way to it.
    EXPECT_FALSE(fs::exists(outside)) << query;
  }
  // The database's own upkeep still works, and so does a private scratch database.
  ok("execute", {{"db", db}, {"query", "VACUUM"}});
  ok("execute", {{"db", db}, {"query", "ATTACH '' AS scratch; DETACH scratch"}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}}), json::parse(R"([{"x":1}])"));
}

// All 32 loads are started before the first answer is awaited, so they can overlap while the
// connection is being opened.
TEST_F(SqlTest, ConcurrentLoadsShareOneConnection) {
  std::vector<std::future<plugin_test::Answer>> answers;
  for (int i = 0; i < 32; ++i) answers.push_back(call_async(*plugin, "load", {{"db", db}}));
  for (auto& a : answers) EXPECT_EQ(a.get().value, db);
  auto conn = plugin->service()->connection(db);
  ASSERT_NE(conn, nullptr);
  // A write through one load is read through another: same connection, even for a temp table.
  ok("execute", {{"db", db}, {"query", "CREATE TEMP TABLE seen (x)"}});
  ok("load", {{"db", db}});
  // Loading again answers the same connection object. A new one would not see the temporary table,
  // which belongs to the connection that made it.
  EXPECT_EQ(plugin->service()->connection(db), conn);
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM seen"}}), json::array({{{"n", 0}}}));
}

// Calls on one database must run one after another in the order they were made, even when none of
// them waits for the last.
TEST_F(SqlTest, QueuedExecutesRunInOrderWithoutInterleaving) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE log (seq INTEGER, part INTEGER)"}});
  // Each call is a transaction of its own; run together on one connection they would
  // collide ("cannot start a transaction within a transaction") or mix their rows.
  std::vector<std::future<plugin_test::Answer>> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back(call_async(*plugin, "execute",
                                 {{"db", db},
                                  {"query", "BEGIN; INSERT INTO log VALUES (?1, 0); INSERT INTO log VALUES (?1, 1); COMMIT"},
                                  {"values", {i}}}));
  for (auto& f : answers) {
    auto a = f.get();
    EXPECT_TRUE(a.ok) << a.error();
  }
  auto rows = ok("select", {{"db", db}, {"query", "SELECT seq, part FROM log ORDER BY rowid"}});
  ASSERT_EQ(rows.size(), 200u);
  // Two rows per call in insertion order: row 7 must be the second part of call 3, as 7 / 2 is 3
  // and 7 % 2 is 1.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(rows[i]["seq"], i / 2);
    EXPECT_EQ(rows[i]["part"], i % 2);
  }
}

// A lock held by another connection to the file must delay a write, not fail it.
TEST_F(SqlTest, WaitsForAnotherWriterInsteadOfFailingBusy) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "config" / "orva.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and leaving the transaction open holds it until
  // the COMMIT below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  auto pending = call_async(*plugin, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES (2)"}});
  // Time for the queued insert to run into the lock; without it the commit could come first and
  // nothing would have waited.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  auto a = pending.get();
  EXPECT_TRUE(a.ok) << a.error();
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t ORDER BY x"}}), json::parse(R"([{"x":1},{"x":2}])"));
}

// Closing forgets the connection but not the data: statements and a second close are refused until
// the next load, which finds the row in the file.
TEST_F(SqlTest, CloseDropsTheConnectionAndALaterLoadOpensAnew) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x); INSERT INTO t VALUES (7)"}});
  EXPECT_EQ(ok("close", {{"db", db}}), true);
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT x FROM t"}}), "database sqlite:orva.db not loaded");
  EXPECT_EQ(err("close", {{"db", db}}), "database sqlite:orva.db not loaded");
  ok("load", {{"db", db}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}}), json::parse(R"([{"x":7}])"));
}

}  // namespace
