#include "audio_capture/pulse_monitors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

extern char** environ;

namespace orva::audio_capture {

namespace {

constexpr auto kPactlLimit = std::chrono::milliseconds(2000);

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

std::optional<std::string> run_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return std::nullopt;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  std::string text;
  bool timed_out = false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timed_out = true;
      break;
    }
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) {  // a sane listing is far smaller
      timed_out = true;
      break;
    }
  }
  ::close(out[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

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
  auto sources = run_bounded({"pactl", "list", "short", "sources"}, kPactlLimit);
  if (!sources) return {};
  auto sink = run_bounded({"pactl", "get-default-sink"}, kPactlLimit);
  return order_monitor_sources(*sources, sink ? *sink : std::string());
}

}  // namespace orva::audio_capture
