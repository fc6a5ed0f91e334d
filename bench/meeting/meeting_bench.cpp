// meeting_bench cpu [seconds]     CPU per capture stream, beside parecord on the same source
// meeting_bench memory [seconds]  peak memory of a capture against a slow speech stand-in
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "meeting/meeting_capture.hpp"
#include "sound_server.hpp"
#include "speech_standin.hpp"

using namespace orva;
using namespace std::chrono_literals;

namespace {

double ticks_per_second() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

// utime + stime of a /proc stat file, in seconds.
double cpu_seconds(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string line;
  std::getline(in, line);
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / ticks_per_second();
}

std::string thread_name(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::map<std::string, double> capture_threads() {
  std::map<std::string, double> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (auto* e = readdir(d)) {
      std::string tid = e->d_name;
      if (tid == "." || tid == "..") continue;
      if (thread_name(tid) == "orva-capture") out[tid] = cpu_seconds("/proc/self/task/" + tid + "/stat");
    }
    closedir(d);
  }
  return out;
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

// The kernel's own high-water mark of resident memory, in KiB.
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Setup {
  std::unique_ptr<testkit::SoundServer> server;
  std::unique_ptr<testkit::SpeechStandin> standin;
  meeting::Deps deps;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::vector<std::thread> tasks;
  std::size_t segments = 0;

  bool start(double delay_s, int seconds) {
    server = testkit::SoundServer::start();
    if (!server) return false;
    standin = testkit::SpeechStandin::start(shell::json::array({testkit::classify_step(delay_s)}));
    if (!standin) return false;
    int tone_s = seconds + 30;
    server->play(testkit::SoundServer::kMicFeed, server->make_tone("low", 440, tone_s));
    server->play(testkit::SoundServer::kSpeakers, server->make_tone("high", 1000, tone_s));
    deps.emit = [this](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex);
      if (name == "meeting_segment") ++segments;
      if (name == "meeting_transcript_ready") done = true;
      cv.notify_all();
      return {};
    };
    deps.spawn = [this](std::function<void()> t) { tasks.emplace_back(std::move(t)); };
    deps.endpoint.base_url = standin->base_url();
    deps.endpoint.ca_file = standin->ca_file().string();
    return true;
  }
  void finish() {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 120s, [&] { return done; });
    lock.unlock();
    for (auto& t : tasks) t.join();
  }
};

int bench_cpu(int seconds) {
  Setup s;
  if (!s.start(0, seconds)) return std::fprintf(stderr, "set-up failed\n"), 1;
  meeting::MeetingCaptureState state;
  if (auto r = meeting::start_meeting_capture(s.deps, state, "bench"); !r) {
    return std::fprintf(stderr, "start failed: %s\n", r.error().c_str()), 1;
  }
  auto reference = testkit::ChildProcess::start(
      {"parecord", "--device=" + std::string(testkit::SoundServer::kMic), "--raw", "--rate=48000", "--channels=2",
       "--format=s16le", "/dev/null"},
      {}, false, true);
  std::this_thread::sleep_for(2s);  // past the first period
  auto before = capture_threads();
  double ref_before = reference ? cpu_seconds("/proc/" + std::to_string(reference->pid()) + "/stat") : 0;
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto after = capture_threads();
  double ref_after = reference ? cpu_seconds("/proc/" + std::to_string(reference->pid()) + "/stat") : 0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  meeting::stop_meeting_capture(state);
  s.finish();

  std::printf("capture streams: %zu over %.1f s\n", after.size(), wall);
  int i = 0;
  double worst = 0;
  for (auto& [tid, cpu] : after) {
    double pct = 100.0 * (cpu - before[tid]) / wall;
    worst = std::max(worst, pct);
    std::printf("  stream %d (thread %s): %.3f%% of one core\n", ++i, tid.c_str(), pct);
  }
  double ref_pct = 100.0 * (ref_after - ref_before) / wall;
  std::printf("reference parecord, same source: %.3f%% of one core\n", ref_pct);
  if (ref_pct > 0) std::printf("ratio worst stream / parecord: %.2f\n", worst / ref_pct);
  std::printf("goal: under 1%% of one core per stream: %s\n", worst < 1.0 ? "met" : "NOT met");
  return 0;
}

int bench_memory(int seconds) {
  Setup s;
  if (!s.start(5, seconds)) return std::fprintf(stderr, "set-up failed\n"), 1;
  meeting::MeetingCaptureState state;
  long idle_kib = status_kib("VmRSS:");
  if (auto r = meeting::start_meeting_capture(s.deps, state, "bench"); !r) {
    return std::fprintf(stderr, "start failed: %s\n", r.error().c_str()), 1;
  }
  for (int t = 0; t < seconds; t += 30) {
    std::this_thread::sleep_for(std::chrono::seconds(std::min(30, seconds - t)));
    std::printf("t=%4d s  rss %7ld KiB  peak %7ld KiB\n", std::min(t + 30, seconds), status_kib("VmRSS:"),
                peak_kib());
    std::fflush(stdout);
  }
  meeting::stop_meeting_capture(state);
  s.finish();
  long peak = peak_kib();
  // Two reserved buffers, one cut copy, its request body and the reply: the
  // floor that any capture of this design needs.
  double floor_kib = (2 * 11520000.0 + 11520000.0 + 7680000.0 + 5760000.0) / 1024.0;
  std::printf("live segments: %zu, requests: %zu\n", s.segments, s.standin->records().size());
  std::printf("before start %ld KiB, peak %ld KiB, growth %ld KiB\n", idle_kib, peak, peak - idle_kib);
  std::printf("ratio growth / design floor (%.0f KiB): %.2f\n", floor_kib, (peak - idle_kib) / floor_kib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "cpu";
  if (mode == "cpu") return bench_cpu(argc > 2 ? std::atoi(argv[2]) : 60);
  if (mode == "memory") return bench_memory(argc > 2 ? std::atoi(argv[2]) : 600);
  std::fprintf(stderr, "usage: meeting_bench cpu|memory [seconds]\n");
  return 2;
}
