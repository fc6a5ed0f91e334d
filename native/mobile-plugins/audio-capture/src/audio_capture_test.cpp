/*
 * Checks what the audio-capture plug-in answers on the desktop, by running a table of calls
 * against a fresh instance. Each row gives a command, its arguments, whether it should succeed,
 * and the expected answer or error text.
 */
#include "mobile/audio_capture.hpp"
#include "device_test_cases.hpp"

using shell::json;

TEST(AudioCapture, DesktopAnswersPointAtTheMeetingCommands) {
  auto plugin = audio_capture::init();
  EXPECT_EQ(plugin->name(), "audio-capture");
  // The first two rows fix the order inside start_capture: a missing key is reported before the
  // desktop refusal, while an empty one counts as present.
  run_cases(*plugin, {
                         {"start_capture", json::object(), false,
                          "invalid args `sttApiKey` for command `start_capture`: command start_capture missing "
                          "required key sttApiKey"},
                         {"start_capture", {{"sttApiKey", ""}}, false, "Use start_meeting_capture on desktop targets"},
                         {"stop_capture", json::object(), false, "Use stop_meeting_capture on desktop targets"},
                         {"pause_capture", json::object(), false, "Use pause_meeting_capture on desktop targets"},
                         {"resume_capture", json::object(), false, "Use resume_meeting_capture on desktop targets"},
                         {"get_capture_status", json::object(), true, {{"status", "idle"}}},
                     });
}
