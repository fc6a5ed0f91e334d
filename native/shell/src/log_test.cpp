/*
 * Checks the log's line layout, level filter, cutting and file cap. The file tests point the
 * process-wide sink at a scratch directory named by process id, write through the public calls and
 * read the file back. They end by configuring an empty path, which closes the file before its
 * directory is removed and keeps later tests from writing there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/log.hpp"

namespace fs = std::filesystem;
using namespace shell::log;

static std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Log, LineFormat) {
  // 2026-12-21 18:40:44 UTC
  auto when = std::chrono::system_clock::from_time_t(1797878444);
  EXPECT_EQ(format_line(when, "app::sync", Level::Info, "[sync] pipeline done"),
            "[2026-12-21][18:40:44][app::sync][INFO] [sync] pipeline done\n");
  EXPECT_EQ(format_line(when, "app", Level::Warn, "x"), "[2026-12-21][18:40:44][app][WARN] x\n");
}

TEST(Log, LevelFilterAndFileRestart) {
  auto dir = fs::temp_directory_path() / ("shell-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto file = dir / "app.log";
  // The limit is small enough for the loop below to pass it: 600 lines of 135 to 137 bytes make
  // about 82000, so the file restarts more than once.
  configure({Level::Info, false, file, 40000});
  debug("t", "hidden debug");
  write(Level::Trace, "t", "hidden trace");
  info("t", "shown {}", 1);
  warn("t", "warned");
  error("t", "failed");
  auto text = slurp(file);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("[t][INFO] shown 1"), std::string::npos);
  EXPECT_NE(text.find("[t][WARN] warned"), std::string::npos);
  EXPECT_NE(text.find("[t][ERROR] failed"), std::string::npos);

  // Fill past the limit: the file is deleted and starts afresh, never passing it.
  std::string filler(100, 'x');
  std::uintmax_t largest = 0;
  bool restarted = false;
  for (int i = 0; i < 600; ++i) {
    info("t", "{} {}", i, filler);
    auto size = fs::file_size(file);
    // The file only grows between restarts, so a smaller size than the largest seen proves one
    // happened.
    if (size < largest) restarted = true;
    largest = std::max(largest, size);
  }
  EXPECT_TRUE(restarted);
  EXPECT_LE(largest, 40000u);
  // The newest line must survive, whichever restart came before it.
  EXPECT_EQ(slurp(file).rfind("[t][INFO] 599 ", std::string::npos) != std::string::npos, true);
  configure({Level::Info, false, {}, 40000});
  fs::remove_all(dir);
}

// A message longer than the file may grow is cut, at a character's start, and the cap holds.
TEST(Log, LongMessagesAreCutAndTheFileCapHolds) {
  EXPECT_EQ(cut("short", 100), "short");
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";  // two bytes each
  // Odd and even limits put the first cut inside and between characters: 40 and 41 both keep 8
  // bytes, 64 and 65 both keep 32.
  for (std::size_t limit : {40u, 41u, 64u, 65u}) {
    auto c = cut(accents, limit);
    EXPECT_LE(c.size(), limit);
    auto kept = c.substr(0, c.find(" [... "));
    EXPECT_EQ(kept.size() % 2, 0u) << "a character was split at " << limit;
    EXPECT_EQ(c.substr(kept.size()), " [... " + std::to_string(accents.size() - kept.size()) + " bytes cut]");
  }
  auto dir = fs::temp_directory_path() / ("shell-log-cut-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto file = dir / "app.log";
  configure({Level::Info, false, file, 40000});
  info("t", "before");
  // The megabyte is cut to 39872 bytes (40000 less 96 for the line's head, less 32 for the note),
  // giving a line of 39935 bytes that fits after the 39 already there.
  write(Level::Info, "webview", std::string(1u << 20, 'x'));
  EXPECT_LE(fs::file_size(file), 40000u);
  auto text = slurp(file);
  EXPECT_NE(text.find("[webview][INFO] xxx"), std::string::npos);
  EXPECT_NE(text.find("bytes cut]\n"), std::string::npos);
  configure({Level::Info, false, {}, 40000});
  fs::remove_all(dir);
}
