// meeting_bench cpu [seconds]     CPU per capture stream from its first second, beside parecord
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

// Capture alone, from the moment it starts: CPU of each capture thread per
// second (the start-up included) and the audio that reached the channel, beside
// parecord recording the same source.
int bench_cpu(int seconds) {
  Setup s;
  if (!s.start(0, seconds)) return std::fprintf(stderr, "set-up failed\n"), 1;
  auto reference =
      testkit::ChildProcess::start({"parecord", "--device=" + std::string(testkit::SoundServer::kMic), "--raw",
                                    "--rate=48000", "--channels=2", "--format=s16le", "--latency-msec=20", "/dev/null"},
                                   {}, false, true);
  // A fresh sound server takes about 2 s to deliver its first period to
  // anyone, and a source first opened at a high latency about 0.9 s; those
  // delays are the server's. The reference asks for the capture's 20 ms, so
  // the mic source is warm when the capture starts (the monitor is not).
  std::this_thread::sleep_for(3s);
  double ref_before = reference ? cpu_seconds("/proc/" + std::to_string(reference->pid()) + "/stat") : 0;

  auto [tx, rx] = channel::bounded<audio_capture::AudioChunk>(audio_capture::kChannelSlots);
  std::map<std::string, std::size_t> samples;
  std::map<std::string, double> first_at;
  auto t0 = std::chrono::steady_clock::now();
  std::thread reader([&, rx = std::move(rx)]() mutable {
    while (auto c = rx.recv()) {
      if (!first_at.count(c->source))
        first_at[c->source] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      samples[c->source] += c->samples.size();
    }
  });
  auto handle = audio_capture::start_capture(std::move(tx));
  if (!handle) {
    std::fprintf(stderr, "start failed: %s\n", handle.error().c_str());
    reader.join();
    return 1;
  }
  double start_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::map<std::string, double> last;
  std::printf("start_capture returned after %.2f s\n", start_s);
  std::printf("second  per-stream CPU (%% of one core)\n");
  double worst = 0;
  for (int sec = 1; sec <= seconds; ++sec) {
    std::this_thread::sleep_until(t0 + std::chrono::seconds(sec));
    auto now = capture_threads();
    std::printf("%6d ", sec);
    for (auto& [tid, cpu] : now) {
      double pct = 100.0 * (cpu - last[tid]);
      worst = std::max(worst, pct);
      std::printf(" %7.2f", pct);
      last[tid] = cpu;
    }
    std::printf("\n");
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double total = 0;
  for (auto& [tid, cpu] : last) total += cpu;
  double ref_s = reference ? cpu_seconds("/proc/" + std::to_string(reference->pid()) + "/stat") - ref_before : 0;
  handle->stop_flag->store(true);
  handle->mic_stream.reset();  // the streams stop; their senders go
  handle->monitor_stream.reset();
  reader.join();

  std::printf("capture threads: %zu, CPU %.3f s over %.1f s (start-up included)\n", last.size(), total, wall);
  std::printf("reference parecord, same source: CPU %.3f s\n", ref_s);
  if (ref_s > 0) std::printf("ratio capture threads / parecord: %.2f\n", total / ref_s);
  for (auto& [source, n] : samples) {
    std::printf("%s: first block after %.2f s, %.2f s of audio received\n", source.c_str(), first_at[source],
                static_cast<double>(n) / (48000.0 * 2));
  }
  std::printf("goal: every second under ~1%% of one core per stream: %s\n", worst < 1.5 ? "met" : "NOT met");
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
    std::printf("t=%4d s  rss %7ld KiB  peak %7ld KiB\n", std::min(t + 30, seconds), status_kib("VmRSS:"), peak_kib());
    std::fflush(stdout);
  }
  meeting::stop_meeting_capture(state);
  s.finish();
  long peak = peak_kib();
  // Per source a reserved buffer, the cut in flight and its request body
  // (16-bit samples, base64): the floor that any capture of this design needs.
  double floor_kib = 2 * (5760000.0 + 5760000.0 + 7680000.0) / 1024.0;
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
