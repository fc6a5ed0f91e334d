#include "stt/pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/log.hpp"

namespace orva::stt {

namespace {

struct Cut {
  const char* speaker;
  std::uint64_t start = 0;
  std::vector<float> samples;
  bool live = true;  // live cuts are emitted as they are transcribed
};

// Cuts wait here in order while one request at a time is in flight, so the
// reader never stops draining the capture channel. Bounded: a service slower
// than real time loses the oldest waiting cut, never the newest audio.
class CutQueue {
 public:
  explicit CutQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  void push(Cut cut) {
    std::optional<Cut> dropped;
    {
      std::lock_guard lock(mutex_);
      if (cuts_.size() >= capacity_) {
        dropped = std::move(cuts_.front());
        cuts_.pop_front();
      }
      cuts_.push_back(std::move(cut));
    }
    ready_.notify_one();
    if (dropped) {
      shell::log::warn(kLogTarget, "[stt] speech service is behind: dropped {:.1f} s of {} audio that started at {}",
                       static_cast<double>(dropped->samples.size()) / kSamplesPerSecond,
                       dropped->speaker == std::string_view("You") ? "mic" : "system", dropped->start);
    }
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  std::optional<Cut> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !cuts_.empty(); });
    if (cuts_.empty()) return std::nullopt;
    Cut c = std::move(cuts_.front());
    cuts_.pop_front();
    return c;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Cut> cuts_;
  std::size_t capacity_;
  bool closed_ = false;
};

struct SourceBuffer {
  SourceBuffer() { samples.reserve(kCutSamples); }
  std::vector<float> samples;
  std::uint64_t start = 0;
};

}  // namespace

shell::json to_json(const TranscriptSegment& s) {
  return shell::json{{"speaker", s.speaker}, {"text", s.text}, {"timestamp", s.timestamp}};
}

void run_pipeline_with(EventEmitter emit, audio_capture::ChunkReceiver receiver,
                       std::shared_ptr<std::atomic<bool>> paused, Transcriber transcribe,
                       std::size_t max_waiting_cuts) {
  SourceBuffer mic, system;
  CutQueue queue(max_waiting_cuts);
  std::vector<TranscriptSegment> segments;

  std::thread transcriber([&] {
    while (auto cut = queue.pop()) {
      std::optional<std::string> text;
      try {
        text = transcribe(cut->samples);
      } catch (const std::exception&) {
        // An internal failure counts like a failed request: no text.
      }
      cut->samples = {};
      if (!text) continue;
      TranscriptSegment seg{cut->speaker, std::move(*text), cut->start};
      segments.push_back(seg);
      if (cut->live) (void)emit("meeting_segment", to_json(seg));
    }
  });

  while (auto chunk = receiver.recv()) {
    if (paused->load(std::memory_order_acquire)) continue;
    SourceBuffer* buffer = nullptr;
    const char* speaker = nullptr;
    if (chunk->source == "mic") {
      buffer = &mic;
      speaker = "You";
    } else if (chunk->source == "system") {
      buffer = &system;
      speaker = "Them";
    } else {
      continue;
    }
    if (buffer->samples.empty()) buffer->start = chunk->timestamp;
    buffer->samples.insert(buffer->samples.end(), chunk->samples.begin(), chunk->samples.end());
    if (buffer->samples.size() < kCutSamples) continue;
    // The copy has exactly the buffer's length; the buffer keeps its room.
    queue.push(Cut{speaker, buffer->start, std::vector<float>(buffer->samples.begin(), buffer->samples.end()), true});
    buffer->samples.clear();
  }
  receiver.close();

  // What is left goes last, mic before system, and is not emitted on its own.
  if (!mic.samples.empty()) queue.push(Cut{"You", mic.start, std::move(mic.samples), false});
  if (!system.samples.empty()) queue.push(Cut{"Them", system.start, std::move(system.samples), false});
  queue.close();
  transcriber.join();

  std::stable_sort(segments.begin(), segments.end(),
                   [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.timestamp < b.timestamp; });
  shell::json list = shell::json::array();
  for (const auto& s : segments) list.push_back(to_json(s));
  (void)emit("meeting_transcript_ready", shell::json{{"segments", std::move(list)}});
  shell::log::info(kLogTarget, "[stt] pipeline done — {} segments emitted", segments.size());
}

void run_stt_pipeline(EventEmitter emit, audio_capture::ChunkReceiver receiver, std::string key,
                      std::shared_ptr<std::atomic<bool>> paused, SttEndpoint endpoint) {
  auto client = std::make_shared<SttClient>(std::move(endpoint));
  run_pipeline_with(std::move(emit), std::move(receiver), std::move(paused),
                    [client, key = std::move(key)](std::span<const float> samples) {
                      return transcribe_chunk(*client, key, samples);
                    });
}

}  // namespace orva::stt
