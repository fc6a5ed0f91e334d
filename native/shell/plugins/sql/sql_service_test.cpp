/*
 * Checks on which threads statements run, how long ones are stopped, and how calls and loads share
 * one connection. Tests that need work in progress start it with `call_async` and act from the
 * test thread while its future is pending. Where a rival for the file's lock is needed, a plain
 * SQLite handle is opened on the same database, outside the service. `LockRefusals` slips a
 * counting layer under SQLite's file access, so that a test can tell when a writer has really met
 * a lock instead of guessing with a sleep.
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

// Every statement runs on the service's workers: none on the thread that asked (the UI
// thread for the page's calls), however short, nor those SQLite counts as reading only.
TEST_F(SqlTest, StatementsRunOnTheWorkersNeverOnTheCallingThread) {
  // The service is called directly rather than through a plugin command, because the thread that
  // `done` is called on is what gets compared.
  auto& service = *plugin->service();
  ASSERT_TRUE(service.load(db));
  ASSERT_TRUE(service.load("sqlite::memory:"));
  auto ran_on = [&](const std::string& name, const std::string& query, bool select) {
    std::promise<std::thread::id> where;
    auto done = where.get_future();
    auto answered = [&where](bool ok, const std::string& error) {
      EXPECT_TRUE(ok) << error;
      where.set_value(std::this_thread::get_id());
    };
    if (select)
      service.select_async(name, query, json::array(),
                           [&](shell::Result<std::string> r) { answered(r.has_value(), r ? "" : r.error()); });
    else
      service.execute_async(name, query, json::array(), [&](shell::Result<shell::sql::ExecResult> r) {
        answered(r.has_value(), r ? "" : r.error());
      });
    // Blocks until the callback has reported its thread, so the cases run strictly one after
    // another.
    return done.get();
  };
  const struct {
    const char* db;
    const char* query;
    bool select;
  } cases[] = {
      {"sqlite::memory:", "SELECT 1 AS one", true},
      {"sqlite::memory:", "CREATE TABLE m (x)", false},
      {"sqlite:notes.db", "CREATE TABLE t (x)", false},
      {"sqlite:notes.db", "BEGIN", false},
      {"sqlite:notes.db", "INSERT INTO t VALUES (zeroblob(100000))", false},
      {"sqlite:notes.db", "COMMIT", false},
      {"sqlite:notes.db", "PRAGMA journal_mode=DELETE", true},
      {"sqlite:notes.db", "SELECT count(*) AS n FROM t", true},
  };
  for (const auto& c : cases) EXPECT_NE(ran_on(c.db, c.query, c.select), std::this_thread::get_id()) << c.query;
}

// Commits leave the write-ahead log to checkpoints of their own, which keep it from
// growing with every commit.
TEST_F(SqlTest, CheckpointsKeepTheLogBoundedAcrossManyCommits) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x BLOB)"}});
  // The blobs alone come to 3000 * 8000 = 24,000,000 bytes, more than the 16 MiB (16,777,216
  // bytes) allowed below, so the log can only stay under the bound if its space is used again
  // after checkpoints.
  for (int i = 0; i < 3000; ++i) ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (zeroblob(8000))"}});
  // Without checkpoints the log would hold every commit: over 36 MB.
  EXPECT_LT(fs::file_size(dir / "config" / "notes.db-wal"), 16u << 20);
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM t"}}), json::parse(R"([{"n":3000}])"));
}

// A statement without an end must neither hold its database nor the workers that every
// other command needs.
class SqlLimitTest : public SqlTest {
 protected:
  // Replaces the fixture's plugin by one with another time limit on the same directory. The tests
  // call it before their first load, so that their connections belong to the new plugin.
  void use_limit(std::chrono::milliseconds limit) {
    plugin = std::make_unique<shell::sql::SqlPlugin>(dir / "config", limit);
  }
  // The recursion has no bound, so a statement that reads all of `c` does not finish by itself.
  // Each test appends the select or insert that does the reading.
  static constexpr const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
  // Returns nothing if the answer is not there in time, which lets a test fail with a message
  // instead of hanging. An answer is taken out of the future, so a future that gave one cannot be
  // asked again.
  static std::optional<plugin_test::Answer> within(std::future<plugin_test::Answer>& f, std::chrono::seconds s) {
    if (f.wait_for(s) != std::future_status::ready) return std::nullopt;
    return f.get();
  }
};

TEST_F(SqlLimitTest, EndlessStatementsAreStoppedAndTheDatabaseStaysUsable) {
  use_limit(std::chrono::milliseconds(300));
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x); INSERT INTO t VALUES (1)"}});
  // An endless read, an endless write, and a call whose first statement has already finished when
  // the second is stopped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select", std::string(endless) + "SELECT max(x) FROM c"},
      {"execute", std::string(endless) + "INSERT INTO t SELECT x FROM c"},
      {"execute", std::string("INSERT INTO t VALUES (2); ") + endless + "SELECT count(*) FROM c"},
  };
  for (const auto& [command, query] : cases) {
    auto f = call_async(*plugin, command, {{"db", db}, {"query", query}});
    auto a = within(f, std::chrono::seconds(10));
    ASSERT_TRUE(a) << query << " still runs";
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->error(), "the statement was stopped after running for 300 ms") << query;
    // Only the row from the setup may remain. In the last case this means that the finished insert
    // of 2 is undone together with the stopped select.
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT group_concat(x) AS x FROM t"}}),
              json::parse(R"([{"x":"1"}])"));
  }
  // A write shows that no stopped call left a transaction or a lock behind.
  ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (3)"}});
}

TEST_F(SqlLimitTest, CloseStopsTheRunningStatementAndRefusesQueuedOnes) {
  // Far longer than the test waits, so only the close can be what stops the insert.
  use_limit(std::chrono::minutes(10));
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  auto running =
      call_async(*plugin, "execute", {{"db", db}, {"query", std::string(endless) + "INSERT INTO t SELECT x FROM c"}});
  // Posted second on the same connection, so it waits behind the endless insert and has not begun
  // when the close comes.
  auto queued = call_async(*plugin, "select", {{"db", db}, {"query", "SELECT 1"}});
  // The endless insert holds the write lock once it runs.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "config" / "notes.db").c_str(), &other), SQLITE_OK);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // This handle has no busy timeout, so BEGIN IMMEDIATE fails at once when the insert holds the
  // write lock. While it still succeeds, the ROLLBACK gives the lock back and lets the insert in.
  while (sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the endless insert never started";
    std::this_thread::yield();
  }
  ok("close", {{"db", db}});
  auto a = within(running, std::chrono::seconds(10));
  ASSERT_TRUE(a) << "the statement still runs after close";
  EXPECT_EQ(a->error(), "the statement was stopped: database sqlite:notes.db was closed");
  auto q = within(queued, std::chrono::seconds(10));
  ASSERT_TRUE(q);
  // The text differs from the one above: this call was refused before it ran, not stopped midway.
  EXPECT_EQ(q->error(), "database sqlite:notes.db was closed");
  // The lock is free again, nothing of the insert stayed.
  EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ok("load", {{"db", db}});
  // Zero rows: what the insert had written before the close was rolled back.
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM t"}}), json::parse(R"([{"n":0}])"));
}

TEST_F(SqlLimitTest, EndlessStatementsLeaveTheSharedRunTimeFree) {
  use_limit(std::chrono::minutes(10));
  // More calls than the service has workers and than the machine has hardware threads: 16 with 8
  // threads, 33 with 32. If statements ran on the shared run time, they could occupy all of its
  // threads.
  const auto n = std::max(16u, std::thread::hardware_concurrency() + 1);
  std::vector<std::future<plugin_test::Answer>> endless_calls;
  for (unsigned i = 0; i < n; ++i) {
    auto name = "sqlite:db" + std::to_string(i) + ".db";
    ok("load", {{"db", name}});
    endless_calls.push_back(
        call_async(*plugin, "select", {{"db", name}, {"query", std::string(endless) + "SELECT max(x) FROM c"}}));
  }
  std::promise<void> ran;
  auto probe = ran.get_future();
  // The probe uses the shared run time, not the service's workers, and must get its turn while the
  // endless selects are still pending.
  shell::runtime().spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(probe.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the run time is starved";
  // Without a name every connection is closed, which ends all the selects at once.
  ok("close", json::object());
  for (auto& f : endless_calls) {
    auto a = within(f, std::chrono::seconds(10));
    ASSERT_TRUE(a) << "a statement still runs after close";
    // Only the common word is checked, as the text depends on how far a call had come: with 4
    // workers and 16 calls, some are stopped while running and others are refused in the queue.
    EXPECT_NE(a->error().find("closed"), std::string::npos) << a->error();
  }
}

TEST_F(SqlTest, ConcurrentLoadsShareOneConnection) {
  std::vector<std::future<plugin_test::Answer>> answers;
  // The loads are started without waiting for one another, so several can reach the pool before
  // the connection exists.
  for (int i = 0; i < 32; ++i) answers.push_back(call_async(*plugin, "load", {{"db", db}}));
  for (auto& a : answers) EXPECT_EQ(a.get().value, db);
  auto conn = plugin->service()->connection(db);
  ASSERT_NE(conn, nullptr);
  // A write through one load is read through another: same connection, even for a temp table.
  ok("execute", {{"db", db}, {"query", "CREATE TEMP TABLE seen (x)"}});
  ok("load", {{"db", db}});
  EXPECT_EQ(plugin->service()->connection(db), conn);
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM seen"}}), json::array({{{"n", 0}}}));
}

TEST_F(SqlTest, QueuedExecutesRunInOrderWithoutInterleaving) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE log (seq INTEGER, part INTEGER)"}});
  // Each call is a transaction of its own; run together on one connection they would
  // collide ("cannot start a transaction within a transaction") or mix their rows.
  std::vector<std::future<plugin_test::Answer>> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back(
        call_async(*plugin, "execute",
                   {{"db", db},
                    {"query", "BEGIN; INSERT INTO log VALUES (?1, 0); INSERT INTO log VALUES (?1, 1); COMMIT"},
                    {"values", {i, i}}}));
  for (auto& f : answers) {
    auto a = f.get();
    EXPECT_TRUE(a.ok) << a.error();
  }
  // Ordering by rowid gives the order of insertion, which shows both the order of the calls and
  // whether their rows mixed.
  auto rows = ok("select", {{"db", db}, {"query", "SELECT seq, part FROM log ORDER BY rowid"}});
  ASSERT_EQ(rows.size(), 200u);
  // Call i writes (i, 0) and then (i, 1), so row 7 must hold seq 3 and part 1.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(rows[i]["seq"], i / 2);
    EXPECT_EQ(rows[i]["part"], i % 2);
  }
}

// Counts the locks this process's connections were refused because another holds them: a
// writer that meets another's write lock is refused once, then waits in SQLite's busy handler.
struct LockRefusals {
  static inline std::atomic<int> count{0};

  // Copies the default VFS, replaces its open method and registers the copy as the new default.
  // The service names no VFS when it opens a file, so connections opened from here on pass through
  // the shim; earlier ones are not counted.
  LockRefusals() {
    real = sqlite3_vfs_find(nullptr);
    shim = *real;
    shim.zName = "lock-refusals";
    shim.pNext = nullptr;
    shim.xOpen = open;
    sqlite3_vfs_register(&shim, 1);
  }
  // Connections opened through it stay valid: the shim and its methods are static.
  ~LockRefusals() {
    sqlite3_vfs_unregister(&shim);
    sqlite3_vfs_register(real, 1);
  }

 private:
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs shim{};
  static inline const sqlite3_io_methods* real_methods = nullptr;
  static inline sqlite3_io_methods methods{};

  static int counted(int rc) {
    if (rc == SQLITE_BUSY) ++count;
    return rc;
  }
  // Both kinds of lock are wrapped because SQLite takes its write lock through `xShmLock` when a
  // write-ahead log is in use and through `xLock` with a rollback journal.
  static int lock(sqlite3_file* f, int level) { return counted(real_methods->xLock(f, level)); }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return counted(real_methods->xShmLock(f, offset, n, flags));
  }
  // Lets the real VFS open the file, then swaps in the counting method table. The table is a copy
  // of the first one seen, so only files with that same table are switched; a file with another
  // one keeps its own methods and goes uncounted.
  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    const int rc = real->xOpen(real, name, file, flags, out_flags);
    if (rc != SQLITE_OK || !file->pMethods) return rc;
    if (!real_methods) {
      real_methods = file->pMethods;
      methods = *real_methods;
      methods.xLock = lock;
      methods.xShmLock = shm_lock;
    }
    if (file->pMethods == real_methods) file->pMethods = &methods;
    return rc;
  }
};

TEST_F(SqlTest, WaitsForAnotherWriterInsteadOfFailingBusy) {
  // Has to stand before the load, or the connection would be opened without the counter.
  LockRefusals refusals;
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "config" / "notes.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  // Reset once the rival holds its lock, so that refusals from the setup cannot pass for the one
  // awaited.
  LockRefusals::count = 0;
  auto pending = call_async(*plugin, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES (2)"}});
  // The other writer lets go only once the insert has met its lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(shell::sql::kBusyTimeoutMs);
  // Waiting beyond the busy timeout of 5000 ms would be pointless, as the insert would have given
  // up by then.
  while (LockRefusals::count == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(LockRefusals::count, 0) << "the insert never met the other writer's lock";
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  auto a = pending.get();
  EXPECT_TRUE(a.ok) << a.error();
  // Both rows are there: the insert waited for the COMMIT and then went through, without being
  // sent again.
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t ORDER BY x"}}), json::parse(R"([{"x":1},{"x":2}])"));
}

TEST_F(SqlTest, CloseDropsTheConnectionAndALaterLoadOpensAnew) {
  ok("load", {{"db", db}});
  ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x); INSERT INTO t VALUES (7)"}});
  EXPECT_EQ(ok("close", {{"db", db}}), true);
  EXPECT_EQ(err("select", {{"db", db}, {"query", "SELECT x FROM t"}}), "database sqlite:notes.db not loaded");
  // The first close took the name out of the pool, so a second one finds nothing to close.
  EXPECT_EQ(err("close", {{"db", db}}), "database sqlite:notes.db not loaded");
  ok("load", {{"db", db}});
  // The row comes from the file, which the close leaves in place; only the connection is new.
  EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}}), json::parse(R"([{"x":7}])"));
}

}  // namespace
