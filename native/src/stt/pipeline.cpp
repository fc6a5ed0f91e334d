#include "stt/pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace orva::stt {

namespace {

struct Cut {
  std::uint64_t start = 0;
  std::vector<std::int16_t> pcm;
  bool live = true;  // live cuts are emitted as they are transcribed
};

double seconds_of(const Cut& cut) { return static_cast<double>(cut.pcm.size()) / kSamplesPerSecond; }

// What both sources' senders produce: the live segments in the order they
// were emitted, and each source's rest, which goes after them.
struct Results {
  std::mutex mutex;
  std::vector<TranscriptSegment> live;
  std::optional<TranscriptSegment> rest[2];
};

// One source's cuts wait here in order while a thread of the source's own
// sends them one at a time, so the reader never stops draining the capture
// channel and one source's slow answer never holds up the other's. Bounded:
// a service slower than real time loses the oldest waiting cut, never the
// newest audio.
class SourceSender {
 public:
  SourceSender(int index, const char* source, const char* speaker, Transcriber transcribe,
               const PipelineOptions& options, Results& results, EventEmitter& emit)
      : index_(index),
        source_(source),
        speaker_(speaker),
        transcribe_(std::move(transcribe)),
        options_(options),
        results_(results),
        emit_(emit),
        capacity_(std::max<std::size_t>(options.max_waiting_cuts, 1)),
        thread_([this] { run(); }) {}

  ~SourceSender() { finish(); }

  void push(Cut cut) {
    std::optional<Cut> dropped;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() >= capacity_) {
        dropped = std::move(waiting_.front());
        waiting_.pop_front();
      }
      waiting_.push_back(std::move(cut));
    }
    ready_.notify_one();
    if (dropped) lost(*dropped, "speech service is behind");
  }

  // Sends what is still waiting, then ends the thread.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<Cut> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) return std::nullopt;
    Cut c = std::move(waiting_.front());
    waiting_.pop_front();
    return c;
  }

  bool has_room() {
    std::lock_guard lock(mutex_);
    return waiting_.size() < capacity_;
  }

  void lost(const Cut& cut, const char* why) {
    shell::log::warn(kLogTarget, "[stt] {}: dropped {:.1f} s of {} audio that started at {}", why, seconds_of(cut),
                     source_, cut.start);
  }

  Transcription attempt(const Cut& cut) {
    try {
      return transcribe_(cut.pcm);
    } catch (const std::exception&) {
      return {};  // an internal failure counts like a failed request, tried once
    }
  }

  std::optional<std::string> transcribe(const Cut& cut) {
    const auto& pauses = options_.retry_pauses;
    for (std::size_t tries = 1;; ++tries) {
      auto result = attempt(cut);
      if (result.text || !result.passing_failure) return std::move(result.text);
      if (tries > pauses.size()) {
        lost(cut, fmt::format("speech service failed {} times", tries).c_str());
        return std::nullopt;
      }
      // Newer audio comes first once the queue is full.
      if (!has_room()) {
        lost(cut, "speech service is behind");
        return std::nullopt;
      }
      auto pause = pauses[tries - 1];
      shell::log::info(kLogTarget, "[stt] sending {:.1f} s of {} audio again in {:.1f} s", seconds_of(cut), source_,
                       std::chrono::duration<double>(pause).count());
      std::this_thread::sleep_for(pause);
    }
  }

  void run() {
    while (auto cut = pop()) {
      auto text = transcribe(*cut);
      if (!text) continue;
      // What fails here costs this segment, not the thread (and with it the meeting's end).
      shell::run_guarded(
          [&] {
            TranscriptSegment seg{speaker_, std::move(*text), cut->start};
            std::lock_guard lock(results_.mutex);  // list order is emission order
            if (cut->live) {
              results_.live.push_back(seg);
              (void)emit_("meeting_segment", to_json(seg));
            } else {
              results_.rest[index_] = std::move(seg);
            }
          },
          std::nullopt, "[stt] transcript segment");
    }
  }

  const int index_;
  const char* const source_;
  const char* const speaker_;
  Transcriber transcribe_;
  const PipelineOptions& options_;
  Results& results_;
  EventEmitter& emit_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Cut> waiting_;
  bool closed_ = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

struct SourceBuffer {
  SourceBuffer() { pcm.reserve(kCutSamples); }
  std::vector<std::int16_t> pcm;
  std::uint64_t start = 0;
};

}  // namespace

shell::json to_json(const TranscriptSegment& s) {
  return shell::json{{"speaker", s.speaker}, {"text", s.text}, {"timestamp", s.timestamp}};
}

void run_pipeline_with(EventEmitter emit, audio_capture::ChunkReceiver receiver,
                       std::shared_ptr<std::atomic<bool>> paused, TranscriberFactory make_transcriber,
                       PipelineOptions options) {
  SourceBuffer buffers[2];
  Results results;
  {
    SourceSender senders[2] = {{0, "mic", "You", make_transcriber(), options, results, emit},
                               {1, "system", "Them", make_transcriber(), options, results, emit}};

    while (auto chunk = receiver.recv()) {
      if (paused->load(std::memory_order_acquire)) continue;
      int index;
      if (chunk->source == "mic") {
        index = 0;
      } else if (chunk->source == "system") {
        index = 1;
      } else {
        continue;
      }
      auto& buffer = buffers[index];
      if (buffer.pcm.empty()) buffer.start = chunk->timestamp;
      // Held as the request will carry it: half the memory of the floats.
      auto pcm = to_pcm16(chunk->samples);
      buffer.pcm.insert(buffer.pcm.end(), pcm.begin(), pcm.end());
      if (buffer.pcm.size() < kCutSamples) continue;
      senders[index].push(Cut{buffer.start, std::move(buffer.pcm), true});
      buffer.pcm = {};
      buffer.pcm.reserve(kCutSamples);
    }
    receiver.close();

    // What is left is sent last and is not emitted on its own.
    for (int i = 0; i < 2; ++i) {
      if (!buffers[i].pcm.empty()) senders[i].push(Cut{buffers[i].start, std::move(buffers[i].pcm), false});
    }
  }  // both senders finish what they hold here

  std::vector<TranscriptSegment> segments = std::move(results.live);
  for (auto& rest : results.rest) {
    if (rest) segments.push_back(std::move(*rest));
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.timestamp < b.timestamp; });
  shell::json list = shell::json::array();
  for (const auto& s : segments) list.push_back(to_json(s));
  (void)emit("meeting_transcript_ready", shell::json{{"segments", std::move(list)}});
  shell::log::info(kLogTarget, "[stt] pipeline done — {} segments emitted", segments.size());
}

void run_stt_pipeline(EventEmitter emit, audio_capture::ChunkReceiver receiver, std::string key,
                      std::shared_ptr<std::atomic<bool>> paused, SttEndpoint endpoint) {
  run_pipeline_with(
      std::move(emit), std::move(receiver), std::move(paused), [&endpoint, key = std::move(key)]() -> Transcriber {
        // One connection per source: a client is not shared between threads.
        auto client = std::make_shared<SttClient>(endpoint);
        return [client, key](std::span<const std::int16_t> pcm) { return transcribe_pcm(*client, key, pcm); };
      });
}

}  // namespace orva::stt
