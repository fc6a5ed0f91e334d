#pragma once
#include <string>
#include <vector>

namespace orva::audio_capture {

// Monitor sources of the running sound server (PulseAudio or PipeWire's
// PulseAudio service), the default sink's monitor first. Empty when no
// server answers within a short bound.
std::vector<std::string> pulse_monitor_sources();

// The two pactl answers, parsed; split out so the ordering rules are testable.
std::vector<std::string> order_monitor_sources(const std::string& short_sources, const std::string& default_sink);

}  // namespace orva::audio_capture
