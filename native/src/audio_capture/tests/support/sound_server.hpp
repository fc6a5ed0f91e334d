#pragma once
// A private PulseAudio daemon for tests: its own HOME and XDG_RUNTIME_DIR, a
// null sink as the system's speakers and a remapped source as microphone.
// The calling process's environment is pointed at it (and never autospawns).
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
  // Plays `file` into `sink` in the background until stop_playback() or drop.
  bool play(const std::string& sink, const std::filesystem::path& file);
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
