/*
 * Builds the audio-capture plug-in as a table of commands handed to DevicePlugin, which finds them
 * by exact name. Starting, stopping, pausing and resuming fail with a text naming the meeting
 * command to use instead, and the status query answers idle.
 */
#include "device_plugin.hpp"
#include "mobile/audio_capture.hpp"
#include "shell/args.hpp"

namespace audio_capture {
namespace {

using shell::json;

shell::Result<json> start_capture(shell::AppHandle&, const json& args) {
  plugin_args::Reader r(args, "start_capture");
  // The text is not kept; the read is there so that the reader records a missing or mistyped key,
  // which must be reported ahead of the refusal.
  r.text("sttApiKey");
  if (!r.ok()) return shell::fail(r.error());
  return shell::fail("Use start_meeting_capture on desktop targets");
}

device_plugin::Command refuse(std::string text) {
  // The lambda owns its text, so it stays valid in the command table after refuse has returned.
  return [text = std::move(text)](shell::AppHandle&, const json&) -> shell::Result<json> { return shell::fail(text); };
}

// Independent of the meeting capture: this plug-in never captures on the desktop.
shell::Result<json> get_capture_status(shell::AppHandle&, const json&) { return json{{"status", "idle"}}; }

}  // namespace

std::unique_ptr<shell::Plugin> init() {
  return std::make_unique<device_plugin::DevicePlugin>(
      "audio-capture", device_plugin::Commands{
                           {"start_capture", start_capture},
                           {"stop_capture", refuse("Use stop_meeting_capture on desktop targets")},
                           {"pause_capture", refuse("Use pause_meeting_capture on desktop targets")},
                           {"resume_capture", refuse("Use resume_meeting_capture on desktop targets")},
                           {"get_capture_status", get_capture_status},
                       });
}

}  // namespace audio_capture
