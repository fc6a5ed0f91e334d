#pragma once
#include <chrono>
// Sends the process log to a private file for the life of the object, so a
// test can read back exactly the lines that were written.
#include <filesystem>
#include <string>
#include <vector>

namespace orva::testkit {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines whose text (after the level) contains `needle`.
  std::vector<std::string> matching(const std::string& needle) const;
  std::string all() const;
  // Polls until a line contains `needle`: lines written after an event the
  // test waited for (a task's closing line) arrive a moment later.
  std::vector<std::string> wait_matching(const std::string& needle, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path path_;
};

// A fresh directory under the system's temporary folder, removed on drop.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orva::testkit
