#include "sound_server.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace orva::testkit {

namespace {

void point_environment(const std::filesystem::path& root) {
  auto home = root / "home", runtime = root / "runtime";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  // No autospawn, and no server address taken from an X display.
  std::ofstream(root / "client.conf") << "autospawn = no\nauto-connect-display = no\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (root / "client.conf").c_str(), 1);
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_SINK");
  unsetenv("PULSE_SOURCE");
}

// What `sink` has rendered and not yet played, from pactl's listing; a large
// number when it cannot be read.
long sink_latency_us(const std::string& sink) {
  auto p = ChildProcess::start({"pactl", "list", "sinks"}, {{"LC_ALL", "C"}}, true);
  if (!p) return 1L << 40;
  bool in_sink = false;
  while (auto line = p->read_line(std::chrono::seconds(5))) {
    auto first = line->find_first_not_of(" \t");
    std::string text = first == std::string::npos ? std::string() : line->substr(first);
    if (text.rfind("Name: ", 0) == 0) in_sink = text == "Name: " + sink;
    if (in_sink && text.rfind("Latency: ", 0) == 0) return std::stol(text.substr(9));
  }
  return 1L << 40;
}

}  // namespace

void isolate_from_sound_servers(const std::filesystem::path& scratch) {
  point_environment(scratch);
  setenv("PULSE_SERVER", ("unix:" + (scratch / "no-such-socket").string()).c_str(), 1);
}

// The daemon also ends by itself 20 s after its last client, so a crashed
// test leaves nothing running for long.
std::unique_ptr<SoundServer> SoundServer::start() {
  std::unique_ptr<SoundServer> s(new SoundServer());
  point_environment(s->dir_.path());
  auto daemon = ChildProcess::start(
      {"pulseaudio",
       "-n",
       "--daemonize=no",
       "--exit-idle-time=20",
       "--log-target=stderr",
       "--log-level=error",
       "--disable-shm=yes",
       "-L",
       "module-native-protocol-unix auth-anonymous=1",
       "-L",
       std::string("module-null-sink sink_name=") + kSpeakers + " rate=48000",
       "-L",
       std::string("module-null-sink sink_name=") + kMicFeed + " rate=48000",
       "-L",
       std::string("module-remap-source source_name=") + kMic + " master=" + kMicFeed + ".monitor",
       "-L",
       "module-null-sink sink_name=orva_nowhere rate=48000",
       "-L",
       std::string("module-loopback source=") + kMicFeed + ".monitor sink=orva_nowhere latency_msec=10",
       "-L",
       std::string("module-loopback source=") + kSpeakers + ".monitor sink=orva_nowhere latency_msec=10"},
      // Off the session bus: daemons of parallel tests would fight over its name.
      {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}});
  if (!daemon) return nullptr;
  s->daemon_ = std::move(*daemon);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = run_ok({"pactl", "info"}, {}, std::chrono::seconds(2));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up) return nullptr;
  if (!run_ok({"pactl", "set-default-sink", kSpeakers}) || !run_ok({"pactl", "set-default-source", kMic})) {
    return nullptr;
  }
  // The block each sink rendered before the loopbacks asked for 10 ms must
  // have played out first: until then a new stream hears nothing.
  for (int i = 0; i < 100; ++i) {
    if (sink_latency_us(kMicFeed) < 50'000 && sink_latency_us(kSpeakers) < 50'000) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

SoundServer::~SoundServer() {
  stop_playback();
  daemon_.stop();
}

std::filesystem::path SoundServer::make_tone(const std::string& name, int hz, double seconds) {
  auto path = dir_.path() / (name + ".wav");
  run_ok({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", std::to_string(seconds), "sine",
          std::to_string(hz), "gain", "-6"});
  return path;
}

std::filesystem::path SoundServer::make_noise(const std::string& name, double seconds) {
  auto path = dir_.path() / (name + ".wav");
  run_ok({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", std::to_string(seconds),
          "whitenoise", "gain", "-6"});
  return path;
}

bool SoundServer::play_to_end(const std::string& sink, const std::filesystem::path& file, std::chrono::seconds limit) {
  auto p = ChildProcess::start({"paplay", "--device=" + sink, file.string()});
  return p && p->wait(limit) == 0;
}

bool SoundServer::play(const std::string& sink, const std::filesystem::path& file) {
  auto p = ChildProcess::start({"paplay", "--device=" + sink, file.string()});
  if (!p) return false;
  players_.push_back(std::move(*p));
  return true;
}

void SoundServer::stop_playback() { players_.clear(); }

}  // namespace orva::testkit
