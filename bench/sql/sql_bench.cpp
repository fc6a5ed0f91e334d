// Times the page's two typical reads, a one-row select and a 1,000-row select,
// and its typical write, one stored turn (an autocommit insert of two sealed texts),
// three ways on the same database file (write-ahead log, synchronous NORMAL, as the
// service opens it):
//   sqlite   prepare, bind, step and column reads straight on SQLite (the reference)
//   service  SqlService::select or execute on the calling thread (JSON rows, the
//            service's lock, its authorizer)
//   queued   SqlService::select_async or execute_async, waited for (adds the connection
//            queue and the hop to the service's worker that a page call also takes)
// Prints the median time per statement and each one's ratio to the reference.
//   sql_bench [rounds]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "sql_service.hpp"

using shell::json;
using Clock = std::chrono::steady_clock;

namespace {

double median_us(int rounds, int per_round, const std::function<void()>& op) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < per_round; ++i) op();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / per_round);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::size_t raw_select(sqlite3* db, const char* sql, std::int64_t arg) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  sqlite3_bind_int64(stmt, 1, arg);
  std::size_t seen = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
        seen += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      else
        seen += static_cast<std::size_t>(sqlite3_column_int64(stmt, c));
    }
  }
  sqlite3_finalize(stmt);
  return seen;
}

// The store's turn insert as a program of its own would run it: prepared once, then bound and stepped.
struct RawInsert {
  sqlite3_stmt* stmt = nullptr;
  RawInsert(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~RawInsert() { sqlite3_finalize(stmt); }
  void run(const std::string& id, const std::string& user, const std::string& reply, std::int64_t at) {
    sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "s", 1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, reply.data(), static_cast<int>(reply.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 5, at);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  auto dir = std::filesystem::temp_directory_path() / ("orva-sql-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = "sqlite:bench.db";
  shell::sql::SqlService service(dir);
  if (!service.load(db)) return 1;
  service.execute(
      db,
      "CREATE TABLE conversations (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_message TEXT NOT NULL, "
      "assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL)");
  service.execute(db, "CREATE INDEX idx_conv_created ON conversations (created_at)");
  service.execute(db, "BEGIN");
  for (int i = 0; i < 1000; ++i)
    service.execute(
        db, "INSERT INTO conversations VALUES (?1, 's', ?2, ?3, ?4)",
        {std::to_string(i), "enc1:" + std::string(120, 'u'), "enc1:" + std::string(300, 'a'), 1734806444000LL + i});
  service.execute(db, "COMMIT");

  sqlite3* raw = nullptr;
  sqlite3_open((dir / "bench.db").c_str(), &raw);
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

  struct Case {
    const char* name;
    const char* sql;
    std::int64_t arg;
    int per_round;
  };
  const Case cases[] = {
      {"one-row select", "SELECT * FROM conversations WHERE created_at = ?1", 1734806444500LL, 2000},
      {"1,000-row select", "SELECT * FROM conversations WHERE created_at >= ?1 ORDER BY created_at", 0, 20},
  };
  std::printf("%-18s %12s %12s %12s %9s %9s\n", "statement", "sqlite us", "service us", "queued us", "svc/ref",
              "queue/ref");
  for (const auto& c : cases) {
    double ref = median_us(rounds, c.per_round, [&] { raw_select(raw, c.sql, c.arg); });
    double svc = median_us(rounds, c.per_round, [&] { (void)service.select(db, c.sql, {c.arg}); });
    double queued = median_us(rounds, c.per_round, [&] {
      std::promise<void> done;
      service.select_async(db, c.sql, {c.arg}, [&](shell::Result<std::string>) { done.set_value(); });
      done.get_future().wait();
    });
    std::printf("%-18s %12.1f %12.1f %12.1f %8.2fx %8.2fx\n", c.name, ref, svc, queued, svc / ref, queued / ref);
  }
  {
    // Texts as long as the store's sealed 80- and 400-character ones.
    const std::string insert = "INSERT INTO conversations VALUES (?1, ?2, ?3, ?4, ?5)";
    const std::string user = "enc1:" + std::string(145, 'u'), reply = "enc1:" + std::string(573, 'a');
    std::int64_t next = 1734900000000LL;
    auto id = [&] { return "t" + std::to_string(next); };
    RawInsert prepared(raw, insert.c_str());
    double ref = median_us(rounds, 500, [&] { prepared.run(id(), user, reply, next++); });
    double svc = median_us(rounds, 500, [&] { (void)service.execute(db, insert, {id(), "s", user, reply, next++}); });
    double queued = median_us(rounds, 500, [&] {
      std::promise<void> done;
      service.execute_async(db, insert, {id(), "s", user, reply, next++},
                            [&](shell::Result<shell::sql::ExecResult>) { done.set_value(); });
      done.get_future().wait();
    });
    std::printf("%-18s %12.1f %12.1f %12.1f %8.2fx %8.2fx\n", "turn insert", ref, svc, queued, svc / ref, queued / ref);
  }
  sqlite3_close(raw);
  service.close(std::nullopt);
  std::filesystem::remove_all(dir);
  return 0;
}
