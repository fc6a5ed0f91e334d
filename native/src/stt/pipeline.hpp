#pragma once
// The one transcription task of a meeting capture: reads the capture
// channel, cuts 30-second buffers per source, transcribes them and emits the
// meeting events.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_capture/capture.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "stt/client.hpp"

namespace orva::stt {

// 30 seconds of 48 kHz two-channel interleaved audio.
inline constexpr std::size_t kSamplesPerSecond = 96'000;
inline constexpr std::size_t kCutSamples = 30 * kSamplesPerSecond;
// Cuts of one source that may wait for the speech service: two minutes,
// 23 MB. Past that a source loses its oldest waiting cut.
inline constexpr std::size_t kMaxWaitingCuts = 4;

struct PipelineOptions {
  std::size_t max_waiting_cuts = kMaxWaitingCuts;  // per source
  // A cut that meets a passing failure is sent again after each of these
  // pauses, while its source's queue has room.
  std::vector<std::chrono::milliseconds> retry_pauses{std::chrono::seconds(1), std::chrono::seconds(2),
                                                      std::chrono::seconds(4)};
};

using EventEmitter = std::function<shell::Status(std::string event, shell::json payload)>;
using Transcriber = std::function<Transcription(std::span<const std::int16_t> pcm)>;
// Called once per source: each source sends its cuts through its own
// transcriber, on a thread of its own.
using TranscriberFactory = std::function<Transcriber()>;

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

// The same loop around any transcriber (the real one wraps transcribe_pcm).
void run_pipeline_with(EventEmitter emit, audio_capture::ChunkReceiver receiver,
                       std::shared_ptr<std::atomic<bool>> paused, TranscriberFactory make_transcriber,
                       PipelineOptions options = {});

}  // namespace orva::stt
