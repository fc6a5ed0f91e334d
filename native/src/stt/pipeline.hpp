#pragma once
// The one transcription task of a meeting capture: reads the capture
// channel, cuts 30-second buffers per source, transcribes them one at a time
// and emits the meeting events.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audio_capture/capture.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "stt/client.hpp"

namespace orva::stt {

// 30 seconds of 48 kHz two-channel interleaved audio.
inline constexpr std::size_t kSamplesPerSecond = 96'000;
inline constexpr std::size_t kCutSamples = 30 * kSamplesPerSecond;
// Cuts that may wait for the speech service (about 46 MB, two minutes of both
// sources); a service slower than that loses the oldest of them.
inline constexpr std::size_t kMaxWaitingCuts = 4;

using EventEmitter = std::function<shell::Status(std::string event, shell::json payload)>;
using Transcriber = std::function<std::optional<std::string>(std::span<const float> samples)>;

struct TranscriptSegment {
  std::string speaker;  // "You" (mic) or "Them" (system)
  std::string text;
  std::uint64_t timestamp = 0;
};

shell::json to_json(const TranscriptSegment& segment);

// Runs until the channel closes and the final transcript is out; blocks the
// calling thread (one run-time task per capture).
void run_stt_pipeline(EventEmitter emit, audio_capture::ChunkReceiver receiver, std::string key,
                      std::shared_ptr<std::atomic<bool>> paused, SttEndpoint endpoint = default_endpoint());

// The same loop around any transcriber (the real one wraps transcribe_chunk).
void run_pipeline_with(EventEmitter emit, audio_capture::ChunkReceiver receiver,
                       std::shared_ptr<std::atomic<bool>> paused, Transcriber transcribe,
                       std::size_t max_waiting_cuts = kMaxWaitingCuts);

}  // namespace orva::stt
