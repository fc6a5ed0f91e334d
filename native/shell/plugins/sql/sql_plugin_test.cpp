/*
 * Drives the SQL plugin through its commands and compares the answers and error texts word for
 * word where it can. A test loads its database first, since a statement on a name that is not
 * loaded is refused, and later steps then build on the rows that earlier ones left. Answers come
 * back through ok as parsed JSON and refusals through err as text; the test of the exact JSON text
 * asks the service directly instead. Checks of what a refusal must prevent also look at the disk
 * or at the tables afterwards, because an error message alone does not show that nothing changed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "plugin_test_util.hpp"
#include "shell/runtime.hpp"
#include "sql_plugin.hpp"
#include "sql_test_support.hpp"

using plugin_test::call;
using plugin_test::call_async;
using shell::json;
namespace fs = std::filesystem;

namespace {

TEST_F(SqlTest, LoadCreatesTheFileInTheConfigDirectoryAndAnswersTheDbString) {
  EXPECT_EQ(ok("load", {{"db", db}}), db);
  EXPECT_TRUE(fs::exists(dir / "config" / "notes.db"));
  // Files keep a write-ahead log synced at checkpoints; a memory database has neither.
  auto mode = [&](const std::string& name) {
    // Loaded here because the memory database has not been opened yet; for the file database this
    // is a second load of the same name, which must succeed too.
    ok("load", {{"db", name}});
    auto rows = ok("select", {{"db", name}, {"query", "PRAGMA journal_mode"}});
    return rows[0]["journal_mode"].get<std::string>() + "/" +
           std::to_string(ok("select", {{"db", name}, {"query", "PRAGMA synchronous"}})[0]["synchronous"].get<int>());
  };
  // In SQLite's numbering synchronous 1 is NORMAL and 2 is FULL. The Connection constructor sets
  // WAL and NORMAL only when the database has a file name, so the memory database keeps SQLite's
  // defaults.
  EXPECT_EQ(mode(db), "wal/1");
  EXPECT_EQ(mode("sqlite::memory:"), "memory/2");
}

TEST_F(SqlTest, UpsertAndTypeMappingKeepSixtyFourBitIntegersExact) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db},
                 {"query", "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT, n INTEGER, r REAL)"},
                 {"values", json::array()}});
  const char* upsert =
      "INSERT INTO metadata (key, value, n, r) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, n = excluded.n, r = excluded.r";
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", upsert}, {"values", {"k", "first", 1734806444123LL, 0.5}}}),
            json::array({1, 1}));
  // The conflict turns this insert into an update: one row changes, and the last insert id stays 1
  // because no new row was made.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", upsert}, {"values", {"k", "second", 1734806444999LL, 2.25}}}),
            json::array({1, 1}));
  ok("execute",
     {{"db", db}, {"query", upsert}, {"values", {"edge", nullptr, std::numeric_limits<std::int64_t>::min(), nullptr}}});
  ok("execute",
     {{"db", db}, {"query", upsert}, {"values", {"max", "", std::numeric_limits<std::int64_t>::max(), -1e300}}});

  // The second upsert changed row 1 in place, so there are three rows, not four, and rowid order
  // is k, edge, max.
  auto rows =
      ok("select",
         {{"db", db}, {"query", "SELECT key, value, n, r FROM metadata ORDER BY rowid"}, {"values", json::array()}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (json{{"key", "k"}, {"value", "second"}, {"n", 1734806444999LL}, {"r", 2.25}}));
  // The column's type must survive as well as its value: an integer that came back as
  // 1734806444999.0 could still compare equal above.
  EXPECT_TRUE(rows[0]["n"].is_number_integer());
  EXPECT_TRUE(rows[0]["r"].is_number_float());
  EXPECT_TRUE(rows[1]["value"].is_null());
  EXPECT_TRUE(rows[1]["r"].is_null());
  EXPECT_EQ(rows[1]["n"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  // A detour through a double, with its 53 bits of precision, would round 9223372036854775807 up
  // to 9223372036854775808. The minimum is a power of two and would survive that, so the maximum
  // is the sharper check.
  EXPECT_EQ(rows[2]["n"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rows[2]["value"], "");
  // The exact digits reach the page's JSON text.
  EXPECT_NE(rows[0].dump().find("1734806444999"), std::string::npos);
}

TEST_F(SqlTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"}});
  EXPECT_EQ(
      ok("execute", {{"db", db}, {"query", "INSERT INTO t (v) VALUES (?), (?), (?)"}, {"values", {"a", "b", "c"}}}),
      json::array({3, 3}));
  // Rows 2 and 3 match, which makes 2 affected. An update inserts nothing, so the second number is
  // still the 3 left by the insert before it.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", "UPDATE t SET v = ?1 || v WHERE id >= ?2"}, {"values", {"x", 2}}}),
            json::array({2, 3}));
  // DDL after DML affects no rows, although SQLite's own change count still says 2.
  EXPECT_EQ(ok("execute", {{"db", db}, {"query", "CREATE INDEX i ON t (v)"}})[0], 0);
  // The column now holds a, xb and xc. ?1 is written twice but is one parameter, so two values
  // fill the statement; xb matches and xb! finds no row.
  auto rows =
      ok("select", {{"db", db}, {"query", "SELECT v FROM t WHERE v = ?1 OR v = ?1 || ?2"}, {"values", {"xb", "!"}}});
  EXPECT_EQ(rows, json::array({json{{"v", "xb"}}}));
}

TEST_F(SqlTest, BadStatementsRejectWithSqliteText) {
  ok("load", {{"db", db}});
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELEC 1"}}), "near \"SELEC\": syntax error");
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x TEXT NOT NULL)"}});
  // This statement compiles and binds, and fails only when it is stepped; the other refusals in
  // this test come before their statement runs.
  EXPECT_EQ(err("execute", {{"db", db}, {"query", "INSERT INTO t (x) VALUES (?1)"}, {"values", {nullptr}}}),
            "NOT NULL constraint failed: t.x");
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT * FROM missing"}}), "no such table: missing");
  // Binding a second value to a statement with one parameter is a range error in SQLite, whose
  // text says column although a parameter is meant.
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT ?1"}, {"values", {1, 2}}}), "column index out of range");
}

TEST_F(SqlTest, ArgumentAndDatabaseErrors) {
  struct Case {
    std::string command;
    json args;
    std::string message;
  };
  // The first four cases are refused while the arguments are read and never reach the service; the
  // other four are the service's own refusals. The select on never.db shows that a statement does
  // not open a database by itself.
  const std::vector<Case> cases = {
      {"load", json::object(), "invalid args `db` for command `load`: command load missing required key db"},
      {"load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"select", {{"db", db}}, "invalid args `query` for command `select`: command select missing required key query"},
      {"execute",
       {{"db", db}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string \"x\", expected a sequence"},
      {"select", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}}, "database sqlite:never.db not loaded"},
      {"load",
       {{"db", "sqlite:../escape.db"}},
       "database file must lie inside the application configuration directory: sqlite:../escape.db"},
      {"load",
       {{"db", "sqlite:/tmp/abs.db"}},
       "database file must lie inside the application configuration directory: sqlite:/tmp/abs.db"},
      {"load", {{"db", "postgres://x"}}, "unsupported database: postgres://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.message) << c.args.dump();
  // The configuration directory is dir / "config", so one step up from it would have put the file
  // here.
  EXPECT_FALSE(fs::exists(dir / "escape.db"));
  // An unknown command is not answered with an error: it has no handler, so the plugin reports it
  // as not its own.
  EXPECT_FALSE(call(*plugin, "drop", json::object()).handled);
}

// Statements can name files too: they must not reach past the configuration directory.
TEST_F(SqlTest, StatementsCannotWriteFilesOutsideTheDatabase) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t(x); INSERT INTO t VALUES (1)"}});
  const auto outside = (dir / "outside.db").string();
  // Joined with || the two halves name the same file, but as an expression, not a literal.
  const auto half = outside.substr(0, outside.size() / 2), rest = outside.substr(outside.size() / 2);
  struct Case {
    std::string query;
    json values;
  };
  // A name that is not a literal reaches the authorizer as null.
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + outside + "' AS o", json::array()},
      {"VACUUM INTO '" + outside + "'", json::array()},
      {"SELECT 1; ATTACH '" + outside + "' AS o", json::array()},
      {"ATTACH ? AS o", {outside}},
      {"ATTACH '" + half + "' || '" + rest + "' AS o", json::array()},
      {"ATTACH (SELECT ?1) AS o", {outside}},
      {"VACUUM INTO ?", {outside}},
  };
  // In the case that starts with SELECT 1, that statement has already run when the refusal comes,
  // because run_execute prepares a statement only after stepping the one before it.
  for (const auto& c : cases) {
    // SQLite's own words: "not authorized" (ATTACH) or "authorization denied" (VACUUM INTO).
    EXPECT_NE(err("execute", {{"db", db}, {"query", c.query}, {"values", c.values}}).find("authoriz"),
              std::string::npos)
        << c.query;
    // An error reported after the file was created would pass the check above, so the disk is
    // looked at after each case.
    EXPECT_FALSE(fs::exists(outside)) << c.query;
  }
  // The database's own upkeep still works, and so does a private scratch database.
  ok("execute", {{"db", db}, {"query", "VACUUM"}});
  ok("execute", {{"db", db}, {"query", "ATTACH '' AS scratch; DETACH scratch"}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}}), json::parse(R"([{"x":1}])"));
}

// fts3_tokenizer() answers a native pointer and, given one, calls through it; a writable
// schema lets the page write text that SQLite trusts when it next reads the database.
TEST_F(SqlTest, NativePointersAndTheSchemaAreOutOfReach) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t(x); INSERT INTO t VALUES (1)"}});
  // Creating the view has to succeed for the later case to mean anything. Being temporary, it
  // belongs to this connection alone and is gone after the close below.
  ok("execute", {{"db", db}, {"query", "CREATE TEMP VIEW leak AS SELECT fts3_tokenizer('simple') AS p"}});
  struct Case {
    std::string command, query;
    json values;
  };
  const std::vector<Case> cases = {
      {"select", "SELECT hex(fts3_tokenizer('simple')) AS p", json::array()},
      {"select", "SELECT FTS3_Tokenizer(?1) AS p", {"simple"}},
      // A bound pointer passes SQLite's own switch for this function.
      {"execute", "SELECT fts3_tokenizer('simple', ?1)", {"AAAAAAAA"}},
      // SQLite looks at a view's functions when a statement uses the view.
      {"select", "SELECT p FROM leak", json::array()},
      {"execute", "PRAGMA writable_schema = ON", json::array()},
      {"execute", "PRAGMA main.writable_schema = 1; UPDATE sqlite_master SET sql = 'junk' WHERE name = 't'",
       json::array()},
  };
  for (const auto& c : cases) {
    auto e = err(c.command, {{"db", db}, {"query", c.query}, {"values", c.values}});
    EXPECT_NE(e.find("not authorized"), std::string::npos) << c.query << ": " << e;
  }
  // The schema table stays read-only, and the database opens afresh as it was.
  EXPECT_EQ(err("execute", {{"db", db}, {"query", "UPDATE sqlite_master SET sql = 'junk' WHERE name = 't'"}}),
            "table sqlite_master may not be modified");
  // Opening again makes SQLite read the schema from the file, where a damaged entry for t would
  // show; the open connection could go on with the copy it holds in memory.
  ok("close", {{"db", db}});
  ok("load", {{"db", db}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}}), json::parse(R"([{"x":1}])"));
  // Full-text search itself still works.
  ok("execute",
     {{"db", db}, {"query", "CREATE VIRTUAL TABLE doc USING fts4(body); INSERT INTO doc VALUES ('hello there')"}});
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT body FROM doc WHERE doc MATCH 'hello'"}}),
            json::parse(R"([{"body":"hello there"}])"));
}

TEST_F(SqlTest, AnswersPastTheCapAreRefusedAndSmallBlobsStayByteLists) {
  ok("load", {{"db", db}});
  const std::string many_rows = "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c LIMIT 20000) ";
  // The cap is 33,554,432 bytes. A zero byte costs at least two, so the first blob needs
  // 40,000,000 and is refused before it is copied. In the second query a row takes only some 2,000
  // bytes and the sum passes the cap partway through the rows. The third text is too long as it
  // stands. The last is 7,000,000 bytes raw, which would fit, but 42,000,002 once escaped and
  // quoted, so only the count in text_cost catches it early.
  for (const std::string& query : {
           std::string("SELECT zeroblob(20000000) AS b"),
           many_rows + "SELECT i, zeroblob(1000) AS b FROM c",
           std::string("SELECT printf('%.*c', 40000000, 'x') AS s"),
           // Control characters take six bytes each in JSON.
           std::string("SELECT replace(printf('%.*c', 7000000, 'x'), 'x', char(1)) AS s"),
       }) {
    auto e = err("select", {{"db", db}, {"query", query}});
    EXPECT_EQ(e, "the answer would be larger than 32 MiB: select fewer rows or smaller values") << query;
  }
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x'00ff10' AS b, x'' AS e, zeroblob(2) AS z"}}),
            json::parse(R"([{"b":[0,255,16],"e":[],"z":[0,0]}])"));
  // A blob of 100 zeros is written in 201 bytes, so 20,000 rows come to about 4.4 million bytes,
  // well under the cap.
  auto rows = ok("select", {{"db", db}, {"query", many_rows + "SELECT i, zeroblob(100) AS b FROM c"}});
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(rows[19999]["b"].size(), 100u);
}

// What asks SQLite for more than a connection allows fails with SQLite's text before the
// memory is taken, and the connection answers the next call.
TEST_F(SqlTest, SqliteLimitsRefuseOversizedStatementsAndTheConnectionGoesOn) {
  ok("load", {{"db", db}});
  // 1+1+...+1 nests one level a term, without the parser's own stack growing.
  auto nested = [](int depth) {
    std::string e = "1";
    for (int i = 0; i < depth; ++i) e += "+1";
    return "SELECT " + e + " AS v";
  };
  std::string columns;
  for (int i = 0; i < 1001; ++i) columns += (i ? ", " : "") + std::string("c") + std::to_string(i);
  // These sizes have to pass the connection's limits, not just SQLite's defaults, to show that the
  // lowered limits are in force: SQLite by default allows values of 1,000,000,000 bytes, 2,000
  // columns and an expression depth of 1,000, so 900,000,000 bytes, 1,001 columns and 300 terms
  // would otherwise get through.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT length(randomblob(900000000)) AS n", "string or blob too big"},
      {"SELECT length(zeroblob(70000000)) AS n", "string or blob too big"},
      {"SELECT 1 AS v -- " + std::string(1u << 20, 'x'), "statement too long"},
      {"CREATE TABLE wide (" + columns + ")", "too many columns on wide"},
      {nested(300), "Expression tree is too large (maximum depth 200)"},
  };
  for (const auto& [query, text] : cases) {
    EXPECT_EQ(err("select", {{"db", db}, {"query", query}}), text) << query.substr(0, 60);
    // Asked after every refusal on the same connection, so a case that left it unusable is caught
    // at once and not by a later one.
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT 1 AS one"}}), json::parse(R"([{"one":1}])"));
  }
  // 150 additions to the first 1 give 151, at a depth still inside the limit of 200.
  EXPECT_EQ(ok("select", {{"db", db}, {"query", nested(150)}})[0]["v"], 151);
  // The limit on a value and the cap on an answer are separate: 60,000,000 bytes would be too
  // large to send, but only their length is answered.
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT length(zeroblob(60000000)) AS n"}})[0]["n"], 60000000);
  // VACUUM attaches its nameless database: the one attachment allowed.
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  ok("execute", {{"db", db}, {"query", "VACUUM"}});
}

// The select's text goes to the page unchanged: it must be exactly what the shell's
// JSON writer makes of the same rows.
TEST_F(SqlTest, SelectTextIsTheJsonWritersTextOfTheSameRows) {
  ok("load", {{"db", db}});
  // The raw text is wanted here. A parsed answer would hide differences in key order, spacing,
  // number format or escapes.
  auto* service = plugin->service();
  // Each piece fails utf8_length differently: FF starts no sequence, C0 lies below the lowest
  // two-byte start C2, ED may not be followed by A0, 80 is a continuation without a start, and E2
  // 82 ends one byte short. The literal is split because b, c, d and e are hex digits and would be
  // read as part of the escape before them. The CAST case below spells the same bytes in hex, so
  // the two must change together.
  const std::string bad_utf8 =
      "a\xff"
      "b\xc0\xaf"
      "c\xed\xa0\x80"
      "d\x80"
      "e\xe2\x82";
  // rows is the expected answer and, for a query with ?1, also the source of the value to bind.
  struct Case {
    std::string query;
    json rows;
  };
  const std::vector<Case> cases = {
      {"SELECT 1 WHERE 0", json::array()},
      {"-- nothing to run", json::array()},
      {"SELECT ?1 AS t", {{{"t", "quote \" backslash \\ tab \t nl \n cr \r \b \f \x01 \x1f \x7f / é 😀"}}}},
      {"SELECT CAST(x'61ff62c0af63eda080648065e282' AS TEXT) AS t", {{{"t", bad_utf8}}}},
      {"SELECT -9223372036854775808 AS a, 9223372036854775807 AS b, 0 AS c, -1 AS d",
       {{{"a", std::numeric_limits<std::int64_t>::min()},
         {"b", std::numeric_limits<std::int64_t>::max()},
         {"c", 0},
         {"d", -1}}}},
      {"SELECT 0.5 AS a, -1e300 AS b, 3.0 AS c, 1e16 AS d, 1e-5 AS e, 1.0 / 3 AS f, 9e999 AS g, 0.0 AS h",
       {{{"a", 0.5}, {"b", -1e300}, {"c", 3.0}, {"d", 1e16}, {"e", 1e-5}, {"f", 1.0 / 3}, {"g", nullptr}, {"h", 0.0}}}},
      {"SELECT x'00ff10' AS b, x'' AS e, NULL AS n", {{{"b", {0, 255, 16}}, {"e", json::array()}, {"n", nullptr}}}},
      // Keys in byte order, the last column of a name kept.
      {"SELECT 1 AS b, 2 AS a, 3 AS b, 4 AS \"q\"\"x\", 5 AS \"\xc3\xa9\", 6 AS B",
       {{{"B", 6}, {"a", 2}, {"b", 3}, {"q\"x", 4}, {"\xc3\xa9", 5}}}},
      {"SELECT value AS v FROM json_each('[1,2,3]')", {{{"v", 1}}, {{"v", 2}}, {{"v", 3}}}},
  };
  for (const auto& c : cases) {
    // For a ?1 query the text expected in column t is the one bound, so it makes a round trip
    // through SQLite; other queries get null here, which becomes an empty list of values.
    json values = c.query.find("?1") != std::string::npos ? c.rows[0]["t"] : json();
    auto text = service->select(db, c.query, values.is_null() ? json::array() : json::array({values}));
    ASSERT_TRUE(text) << c.query << ": " << text.error();
    // The replace handler is needed because the writer's default is to throw on bad UTF-8. An
    // indent of -1 gives the compact form without spaces that run_select writes.
    EXPECT_EQ(*text, c.rows.dump(-1, ' ', false, json::error_handler_t::replace)) << c.query;
  }
}

TEST_F(SqlTest, SeveralStatementsBindInTurnAndRunAllOrNothing) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x INTEGER NOT NULL); CREATE TABLE u (y TEXT)"}});
  // Both tables are read as one row, so a single comparison shows whether a failed text left
  // anything in either of them.
  auto contents = [&] {
    return ok("select",
              {{"db", db},
               {"query", "SELECT (SELECT group_concat(x) FROM t) AS t, (SELECT group_concat(y) FROM u) AS u"}})[0];
  };
  // Each statement takes its own values, in order; "?NNN" counts within its statement.
  EXPECT_EQ(
      ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?); INSERT INTO t VALUES (?)"}, {"values", {1, 2}}}),
      json::array({2, 2}));
  // The first statement's highest parameter is ?2, so it takes a and b and stores them reversed as
  // ba. The offset then stands at 2, and ?1 of the second statement is the third value, 3.
  ok("execute",
     {{"db", db}, {"query", "INSERT INTO u VALUES (?2 || ?1); INSERT INTO t VALUES (?1)"}, {"values", {"a", "b", 3}}});
  // What follows the semicolon is only blanks and a comment, so the text counts as one statement
  // and runs without the savepoint.
  ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?) ; -- and nothing more"}, {"values", {4}}});
  EXPECT_EQ(contents(), (json{{"t", "1,2,3,4"}, {"u", "ba"}}));

  struct Case {
    std::string query;
    json values;
    std::string error;
  };
  // In the cases that count values, the first insert has already run when the mismatch shows at
  // the second statement: two needed against one given, or two against three. The savepoint takes
  // that row back. The text that begins with BEGIN has no savepoint, so its failure is undone with
  // a plain ROLLBACK.
  const std::vector<Case> failing = {
      {"INSERT INTO t VALUES (?); INSERT INTO missing VALUES (?)", {5, 6}, "no such table: missing"},
      {"INSERT INTO u VALUES ('x'); INSERT INTO t VALUES (NULL)", json::array(), "NOT NULL constraint failed: t.x"},
      {"INSERT INTO t VALUES (?); INSERT INTO t VALUES (?)",
       {5},
       "1 values given, but the statements of the text take 2"},
      {"INSERT INTO t VALUES (?); INSERT INTO t VALUES (?)",
       {5, 6, 7},
       "3 values given, but the statements of the text take 2"},
      // A text that manages its own transaction: undone when it fails, never left open.
      {"BEGIN; INSERT INTO t VALUES (5); INSERT INTO t VALUES (NULL); COMMIT", json::array(),
       "NOT NULL constraint failed: t.x"},
      {"INSERT INTO t VALUES (5); COMMIT; INSERT INTO t VALUES (6)", json::array(),
       "a text of several statements that controls its own transaction must begin with BEGIN or SAVEPOINT"},
  };
  for (const auto& c : failing) {
    EXPECT_EQ(err("execute", {{"db", db}, {"query", c.query}, {"values", c.values}}), c.error) << c.query;
    // Every case starts from the same rows and must leave them so; a leftover 5 would show here
    // under the query that caused it.
    EXPECT_EQ(contents(), (json{{"t", "1,2,3,4"}, {"u", "ba"}})) << c.query;
  }
  // The transaction statements take no values, and each insert counts ?1 from its own offset, so
  // they store 5 and 6. SAVEPOINT and COMMIT are accepted later in the text because it opened with
  // BEGIN.
  ok("execute",
     {{"db", db},
      {"query", "BEGIN; INSERT INTO t VALUES (?1); SAVEPOINT s; INSERT INTO t VALUES (?1); RELEASE s; COMMIT"},
      {"values", {5, 6}}});
  EXPECT_EQ(contents()["t"], "1,2,3,4,5,6");

  // Inside a transaction that spans calls, a failed text undoes only itself.
  ok("execute", {{"db", db}, {"query", "BEGIN"}});
  // The call starts inside an open transaction, so the undo rolls back to the text's savepoint and
  // releases it, but leaves out the full ROLLBACK that would end the caller's transaction.
  err("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (7); INSERT INTO t VALUES (NULL)"}});
  ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (8); INSERT INTO t VALUES (9)"}});
  // A COMMIT on its own is allowed; the rule about beginning with BEGIN or SAVEPOINT applies only
  // to a text of several statements.
  ok("execute", {{"db", db}, {"query", "COMMIT"}});
  // 7 went with its failed text, while 8 and 9, run after that failure in the same transaction,
  // were kept by the COMMIT.
  EXPECT_EQ(contents()["t"], "1,2,3,4,5,6,8,9");
}

}  // namespace
