#pragma once
// SQLite connections for the page: one connection per database string, shared by
// repeated loads; statements of one connection run one after another, in the order
// they were queued, on the run time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell::sql {

struct ExecResult {
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class Connection;

class SqlService {
 public:
  // Database files of "sqlite:<file>" live in `base_dir`.
  explicit SqlService(std::filesystem::path base_dir);
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // "sqlite:<file>" -> the file inside the base directory; refuses names that leave it.
  Result<std::filesystem::path> resolve(std::string_view db) const;

  // Blocking forms, on the calling thread. They wait for a statement of the same
  // connection that is running, so they never interleave with queued work.
  Result<std::string> load(const std::string& db);
  Result<json> select(const std::string& db, const std::string& query, const json& values = json::array());
  Result<ExecResult> execute(const std::string& db, const std::string& query, const json& values = json::array());
  // Without a name: every connection. The handle closes once its queued statements are done.
  Status close(const std::optional<std::string>& db);

  // Queued forms: the work runs on shell::runtime(); `done` is called on that worker.
  void load_async(std::string db, std::function<void(Result<std::string>)> done);
  void select_async(std::string db, std::string query, json values, std::function<void(Result<json>)> done);
  void execute_async(std::string db, std::string query, json values, std::function<void(Result<ExecResult>)> done);

  // The connection behind a database string, or null (tests compare identities).
  std::shared_ptr<Connection> connection(const std::string& db) const;

 private:
  Result<std::shared_ptr<Connection>> open_or_get(const std::string& db);
  Result<std::shared_ptr<Connection>> loaded(const std::string& db) const;

  std::filesystem::path base_dir_;
  mutable std::mutex pool_mutex_;
  std::map<std::string, std::shared_ptr<Connection>> pool_;
};

// Milliseconds that a statement waits for a lock held by another connection.
inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace shell::sql
