/*
 * Writes log lines to standard output, to a size-capped file, or to both. A line passes the level
 * filter, is cut if too long, gets its UTC stamp, and is then written under the lock of the one
 * process-wide sink. The sink counts the file's bytes itself, so the cap needs no file system
 * query per line. Until configure has named a file, none is written.
 */
#include "shell/log.hpp"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace shell::log {
namespace {

struct Sink {
  std::mutex mutex;
  Options options;
  std::ofstream file;
  std::size_t file_bytes = 0;
};

Sink& sink() {
  static Sink s;
  return s;
}

// Callers hold the sink's mutex. An empty path leaves the file closed, which switches file logging
// off.
void open_file(Sink& s, bool truncate) {
  s.file.close();
  s.file_bytes = 0;
  if (s.options.file.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(s.options.file.parent_path(), ec);
  if (!truncate) {
    auto size = std::filesystem::file_size(s.options.file, ec);
    // Bytes from an earlier run count towards the cap, since the file is opened for appending.
    if (!ec) s.file_bytes = size;
  }
  s.file.open(s.options.file, truncate ? std::ios::trunc | std::ios::out : std::ios::app | std::ios::out);
}

}  // namespace

void configure(Options options) {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  s.options = std::move(options);
  open_file(s, false);
}

bool enabled(Level level) {
  // Read without the lock: the level is set once at start-up.
  return static_cast<int>(level) <= static_cast<int>(sink().options.max_level);
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return fmt::format("{}[{}][{}] {}\n", stamp, target, level_name(level), message);
}

std::string cut(std::string_view message, std::size_t limit) {
  if (message.size() <= limit) return std::string(message);
  constexpr std::size_t kNote = 32;  // room for " [... 1234567890 bytes cut]"
  // The byte at keep is the first one dropped; while it is a UTF-8 continuation byte, the cut
  // moves back. For two-byte characters and a limit of 41, keep goes from 9 to 8.
  std::size_t keep = limit > kNote ? limit - kNote : 0;
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  return fmt::format("{} [... {} bytes cut]", message.substr(0, keep), message.size() - keep);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  auto& s = sink();
  // No line is larger than the file may grow: the cap holds whatever the message.
  const std::size_t room = s.options.max_file_bytes > 96 ? s.options.max_file_bytes - 96 : 0;
  auto line = format_line(std::chrono::system_clock::now(), target, level,
                          message.size() > room ? std::string_view(cut(message, room)) : message);
  // One lock covers both outputs and the byte count, so lines from several threads do not mix.
  std::lock_guard lock(s.mutex);
  if (s.options.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (s.file.is_open()) {
    // The file starts afresh rather than passing its limit.
    if (s.file_bytes + line.size() > s.options.max_file_bytes) open_file(s, true);
    s.file.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushed per line, so the file is current as soon as the call returns.
    s.file.flush();
    s.file_bytes += line.size();
  }
}

}  // namespace shell::log
