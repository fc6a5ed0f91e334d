#pragma once
// One process-wide log facility: standard output plus one file that starts
// afresh once it would pass its size limit. Lines look like
//   [2026-12-21][18:40:44][app::sync][INFO] [sync] message
#include <fmt/format.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Options {
  Level max_level = Level::Info;
  bool to_stdout = true;
  std::filesystem::path file;  // empty: no file
  std::size_t max_file_bytes = 40000;
};

void configure(Options options);
// `message` cut to at most `limit` bytes at a character's start, with a note of what was
// left out; a message that fits comes back unchanged.
std::string cut(std::string_view message, std::size_t limit);
bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message);
std::string_view level_name(Level level);

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace shell::log
