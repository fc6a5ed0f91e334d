#pragma once
// A private PulseAudio daemon for tests: its own HOME and XDG_RUNTIME_DIR, a
// null sink as the system's speakers and a remapped source as microphone.
// The calling process's environment is pointed at it (and never autospawns).
//
// A null sink nobody asks for low latency renders up to 2 s ahead, and a
// stream that attaches to its monitor gets only what is rendered after it;
// a sound played into it waits for the block already rendered. A microphone
// hands over what it hears as it hears it, and a desktop in a call plays
// through a client that asks for little latency, so both sinks are kept live
// by loopbacks that ask for 10 ms, and start() returns once the block each
// rendered before that has played out.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "log_capture.hpp"

namespace orva::testkit {

class SoundServer {
 public:
  static constexpr const char* kSpeakers = "orva_speakers";  // default sink
  static constexpr const char* kMicFeed = "orva_mic_feed";   // what the microphone hears
  static constexpr const char* kMic = "orva_mic";            // default source

  // nullptr when the daemon does not come up within a few seconds.
  static std::unique_ptr<SoundServer> start();
  ~SoundServer();

  // A 48 kHz stereo sine made with sox; the path of the file.
  std::filesystem::path make_tone(const std::string& name, int hz, double seconds);
  // 48 kHz stereo white noise: no stretch of it repeats, so an upload can be
  // placed in it sample for sample.
  std::filesystem::path make_noise(const std::string& name, double seconds);
  // Plays `file` into `sink` in the background until stop_playback() or drop.
  bool play(const std::string& sink, const std::filesystem::path& file);
  // Plays `file` into `sink` and waits until the player has drained it.
  bool play_to_end(const std::string& sink, const std::filesystem::path& file, std::chrono::seconds limit);
  void stop_playback();

 private:
  SoundServer() = default;
  TempDir dir_;
  ChildProcess daemon_;
  std::vector<ChildProcess> players_;
};

// Points this process at a sound server that does not exist.
void isolate_from_sound_servers(const std::filesystem::path& scratch);

}  // namespace orva::testkit
