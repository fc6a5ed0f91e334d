#include "audio_capture/pulse_monitors.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "shell/process.hpp"

namespace orva::audio_capture {

namespace {

constexpr auto kPactlLimit = std::chrono::milliseconds(2000);
constexpr std::size_t kPactlOutputLimit = std::size_t{1} << 20;  // a sane listing is far smaller

// pactl's standard output, or nothing when it cannot start, fails, or does not answer in time.
std::optional<std::string> pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = shell::run_captured(argv, kPactlLimit, kPactlOutputLimit);
  if (!run.started || run.timed_out || run.overflowed || run.exit_status != 0) return std::nullopt;
  return std::move(run.out);
}

// Names go into an ALSA device string: only plain characters pass.
bool safe_source_name(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '@' || c == '+';
  });
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

}  // namespace

std::vector<std::string> order_monitor_sources(const std::string& short_sources, const std::string& default_sink) {
  std::vector<std::string> monitors;
  std::istringstream lines(short_sources);
  std::string line;
  while (std::getline(lines, line)) {
    // "<index>\t<name>\t<driver>\t<sample format>\t<state>"
    auto first = line.find('\t');
    if (first == std::string::npos) continue;
    auto second = line.find('\t', first + 1);
    std::string name = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (name.find(".monitor") == std::string::npos || !safe_source_name(name)) continue;
    if (std::find(monitors.begin(), monitors.end(), name) == monitors.end()) monitors.push_back(name);
  }
  std::string preferred = trim(default_sink);
  if (!preferred.empty()) {
    preferred += ".monitor";
    auto it = std::find(monitors.begin(), monitors.end(), preferred);
    if (it != monitors.end()) std::rotate(monitors.begin(), it, it + 1);
  }
  return monitors;
}

std::vector<std::string> pulse_monitor_sources() {
  auto sources = pactl({"list", "short", "sources"});
  if (!sources) return {};
  auto sink = pactl({"get-default-sink"});
  return order_monitor_sources(*sources, sink ? *sink : std::string());
}

}  // namespace orva::audio_capture
