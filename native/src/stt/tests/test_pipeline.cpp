/*
 * Drives the speech pipeline with made-up audio chunks, a fake transcriber and a recording
 * emitter, then checks the events, the sizes transcribed and the log. Most tests queue all their
 * chunks, close the channel and run the pipeline on the test's own thread, so the results do not
 * hang on timing. The tests on pausing, a slow service and draining run it on a second thread and
 * feed it through a channel as it works. Closing the sender is what ends a run, so those tests
 * reset it before they join.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "stt/pipeline.hpp"

using namespace orva;
using audio_capture::AudioChunk;
using stt::kCutSamples;

namespace {

// The mutex guards list because the pipeline may emit from another thread than the one that reads
// it. The emitter captures this, so an Events object must outlive the run.
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, shell::json>> list;
  stt::EventEmitter emitter(bool fail = false) {
    return [this, fail](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex);
      // The event is recorded before the failure is returned, so a test with a failing emitter
      // still sees what was sent.
      list.emplace_back(std::move(name), std::move(payload));
      if (fail) return shell::fail("no window");
      return {};
    };
  }
  // Returns copies made under the lock, in the order of emission, so the caller can read them
  // without holding it.
  std::vector<shell::json> named(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<shell::json> out;
    for (auto& [n, p] : list)
      if (n == name) out.push_back(p);
    return out;
  }
};

// Answers from a list, one entry per call; records what it was given.
struct ScriptedTranscriber {
  // Set by the tests through aggregate initialization, which is why answers is the first member.
  // Calls past the end of the list get nullopt, the same as a request that yields no text.
  std::vector<std::optional<std::string>> answers;
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  std::vector<float> first_samples;
  stt::Transcriber fn() {
    return [this](std::span<const float> s) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      sizes.push_back(s.size());
      first_samples.push_back(s.empty() ? 0.0f : s[0]);
      // sizes has just grown by one, so its last index is the number of this call, counted from 0.
      std::size_t i = sizes.size() - 1;
      return i < answers.size() ? answers[i] : std::nullopt;
    };
  }
};

AudioChunk chunk(const char* source, std::size_t n, std::uint64_t ts, float value = 0.1f) {
  return AudioChunk{std::vector<float>(n, value), source, ts};
}

// Runs the pipeline over `chunks` (all queued before the channel closes).
void run(std::vector<AudioChunk> chunks, ScriptedTranscriber& t, Events& events, bool paused_all = false,
         bool emit_fails = false) {
  // One slot per chunk and one more, so that every try_send succeeds although nothing is reading
  // yet.
  auto [tx, rx] = channel::bounded<AudioChunk>(chunks.size() + 1);
  for (auto& c : chunks) ASSERT_TRUE(tx.try_send(std::move(c)));
  // Drops the sender, which closes the channel. Without it the pipeline would go on waiting for
  // chunks and the call below would not return.
  tx.reset();
  auto paused = std::make_shared<std::atomic<bool>>(paused_all);
  stt::run_pipeline_with(events.emitter(emit_fails), std::move(rx), paused, t.fn());
}

// Offers `c` until the channel takes it (the reader has made room).
bool send_through(audio_capture::ChunkSender& tx, AudioChunk c) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // c is offered without a move, so the same chunk is still there for the next try.
  while (!tx.try_send(c)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

shell::json seg(const char* speaker, const char* text, std::uint64_t ts) {
  return {{"speaker", speaker}, {"text", text}, {"timestamp", ts}};
}

}  // namespace

TEST(SttPipeline, StopBeforeAnyCutGivesOnlyTheRestSegmentsMicFirst) {
  testkit::LogCapture log;
  ScriptedTranscriber t{{"mine", "theirs"}};
  Events ev;
  // The system chunk is queued first and has the same start time, yet the mic rest is transcribed
  // first. Its two chunks join to 500 + 500 = 1000 samples and keep the time of the first, 100.
  run({chunk("system", 1000, 100), chunk("mic", 500, 100), chunk("mic", 500, 101)}, t, ev);
  EXPECT_TRUE(ev.named("meeting_segment").empty());
  auto ready = ev.named("meeting_transcript_ready");
  // ASSERT rather than EXPECT, because ready[0] is read right after.
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0], (shell::json{{"segments", {seg("You", "mine", 100), seg("Them", "theirs", 100)}}}));
  EXPECT_EQ(ready[0].dump(), R"({"segments":[{"speaker":"You","text":"mine","timestamp":100},)"
                             R"({"speaker":"Them","text":"theirs","timestamp":100}]})");
  EXPECT_EQ(t.sizes, (std::vector<std::size_t>{1000, 1000}));
  EXPECT_EQ(log.matching("[app_lib::stt][INFO] [stt] pipeline done — 2 segments emitted").size(), 1u);
}

TEST(SttPipeline, CutsAfterTheChunkThatCrossesTheThreshold) {
  ScriptedTranscriber t{{"cut", "rest"}};
  Events ev;
  // The cut takes the whole crossing chunk: 2'879'000 + 4'000 = 2'883'000 samples, not a piece of
  // exactly the threshold. The last 10 samples are left for the rest.
  run({chunk("mic", 2'879'000, 10), chunk("mic", 4'000, 40), chunk("mic", 10, 41)}, t, ev);
  EXPECT_EQ(t.sizes, (std::vector<std::size_t>{2'883'000, 10}));
  EXPECT_EQ(ev.named("meeting_segment"), std::vector<shell::json>{seg("You", "cut", 10)});
  // The buffer started afresh after the cut: the rest starts at its own first chunk.
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"][1], seg("You", "rest", 41));
}

TEST(SttPipeline, LiveSegmentsInCutOrderTranscriptInTimeOrder) {
  testkit::LogCapture log;
  ScriptedTranscriber t{{"m1", "s1", "m2"}};
  Events ev;
  // Reaching the threshold exactly is enough for a cut: the system buffer holds one sample less
  // after its first chunk and is cut when the single sample arrives, keeping the start time 20.
  // The cuts start at 50, 20 and 5, so time order is the reverse of live order.
  run({chunk("mic", kCutSamples, 50), chunk("system", kCutSamples - 1, 20), chunk("system", 1, 21),
       chunk("mic", kCutSamples, 5), chunk("radio", kCutSamples, 1)},
      t, ev);
  EXPECT_EQ(ev.named("meeting_segment"),
            (std::vector<shell::json>{seg("You", "m1", 50), seg("Them", "s1", 20), seg("You", "m2", 5)}));
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"],
            (shell::json{seg("You", "m2", 5), seg("Them", "s1", 20), seg("You", "m1", 50)}));
  EXPECT_EQ(t.sizes.size(), 3u);  // the unknown source never reached a buffer
  EXPECT_EQ(log.matching("pipeline done — 3 segments emitted").size(), 1u);
}

TEST(SttPipeline, EqualTimestampsKeepLiveThenMicRestThenSystemRest) {
  ScriptedTranscriber t{{"live-s", "live-m", "rest-m", "rest-s"}};
  Events ev;
  // The system rest is queued before the mic rest, so "rest-m" ahead of "rest-s" comes from the
  // pipeline's own order and not from arrival.
  run({chunk("system", kCutSamples, 7), chunk("mic", kCutSamples, 7), chunk("system", 5, 7), chunk("mic", 5, 7)}, t,
      ev);
  auto segs = ev.named("meeting_transcript_ready")[0]["segments"];
  std::vector<std::string> texts;
  for (auto& s : segs) texts.push_back(s["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"live-s", "live-m", "rest-m", "rest-s"}));
}

TEST(SttPipeline, NoTextMeansNoSegmentAndAnEmptyTranscript) {
  testkit::LogCapture log;
  ScriptedTranscriber t{{std::nullopt, std::nullopt}};
  Events ev;
  // With the emitter failing as well, this shows that the run still reaches its final event and
  // its log line.
  run({chunk("mic", kCutSamples, 1), chunk("mic", 3, 2)}, t, ev, false, /*emit_fails=*/true);
  EXPECT_EQ(t.sizes, (std::vector<std::size_t>{kCutSamples, 3}));  // the buffer emptied at the failed cut
  EXPECT_TRUE(ev.named("meeting_segment").empty());
  ASSERT_EQ(ev.named("meeting_transcript_ready").size(), 1u);
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0].dump(), R"({"segments":[]})");
  EXPECT_EQ(log.matching("pipeline done — 0 segments emitted").size(), 1u);
}

TEST(SttPipeline, PausedChunksNeverReachABufferAndTheStartSurvivesThePause) {
  ScriptedTranscriber t{{"x"}};
  Events ev;
  // One slot: a send goes through only once the reader has taken the item
  // before it, so two fillers after a chunk mean that chunk was handled.
  auto [tx, rx] = channel::bounded<AudioChunk>(1);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task(
      [&, rx = std::move(rx)]() mutable { stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, t.fn()); });
  // The ASSERTs inside leave this lambda and not the test, because they expand to a plain return.
  auto handled = [&](AudioChunk c) {
    ASSERT_TRUE(send_through(tx, std::move(c)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(send_through(tx, chunk("radio", 1, 0)));  // never buffered
  };
  handled(chunk("mic", 100, 1, 0.1f));
  // The flag changes after the chunk before it is known to be handled; otherwise that chunk might
  // be seen as paused and the expected sizes would vary from run to run.
  paused->store(true);
  handled(chunk("mic", 100, 2, 0.9f));
  handled(chunk("system", 100, 2, 0.9f));
  paused->store(false);
  ASSERT_TRUE(send_through(tx, chunk("mic", 100, 3, 0.2f)));
  tx.reset();
  task.join();
  // 100 + 100 samples from the two unpaused mic chunks. One call in all also shows that the paused
  // system chunk left nothing behind to transcribe.
  EXPECT_EQ(t.sizes, std::vector<std::size_t>{200});
  EXPECT_EQ(t.first_samples, std::vector<float>{0.1f});
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"], shell::json::array({seg("You", "x", 1)}));
}

// A service slower than the capture: the waiting cuts stay bounded, the oldest
// go (each logged), and the newest audio is what gets transcribed.
TEST(SttPipeline, ASlowServiceLosesTheOldestWaitingCutsNotTheNewest) {
  testkit::LogCapture log;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<float> seen;  // first sample of each transcribed cut
  auto slow = [&](std::span<const float> s) -> std::optional<std::string> {
    std::unique_lock lock(m);
    seen.push_back(s[0]);
    // Waiting releases m, so in_flight can look at seen while this call hangs. The time limit
    // keeps a failed test from blocking at the join for good.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return "t";
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(1);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  constexpr std::size_t kWaiting = 2;
  std::thread task([&, rx = std::move(rx)]() mutable {
    stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, slow, kWaiting);
  });
  // Six cuts, numbered by their samples; the first is in flight, held.
  auto in_flight = [&] {
    std::lock_guard lock(m);
    return !seen.empty();
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  ASSERT_TRUE(send_through(tx, chunk("mic", kCutSamples, 101, 1.0f)));
  // The first cut must have reached the transcriber before more are sent; while still waiting, it
  // could itself be dropped as the oldest.
  while (!in_flight() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Five more cuts meet two waiting places: 2, 3 and 4 are pushed out in turn, and 5 and 6 remain.
  // Their start times are 102 to 106.
  for (int i = 2; i <= 6; ++i) ASSERT_TRUE(send_through(tx, chunk("mic", kCutSamples, 100 + i, static_cast<float>(i))));
  auto dropped = [&] { return log.matching("[stt] speech service is behind: dropped 30.0 s of mic audio").size(); };
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The release has to wait for all three drops. Let go earlier, the transcriber could take a
  // waiting cut and free its place, and fewer would be lost.
  while (dropped() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(seen, (std::vector<float>{1, 5, 6}));
  EXPECT_EQ(dropped(), 3u);
  EXPECT_EQ(log.matching("that started at 102").size(), 1u);
  EXPECT_EQ(ev.named("meeting_segment").size(), 3u);
}

TEST(SttPipeline, KeepsDrainingTheChannelWhileARequestIsInFlight) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int in_flight = 0, max_in_flight = 0;
  std::size_t transcribed = 0;
  auto slow = [&](std::span<const float> s) -> std::optional<std::string> {
    std::unique_lock lock(m);
    // The wait below gives up m, so a second call made at the same time could enter and raise the
    // maximum to 2.
    max_in_flight = std::max(max_in_flight, ++in_flight);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    transcribed += s.size();
    --in_flight;
    return "t";
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(audio_capture::kChannelSlots);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task(
      [&, rx = std::move(rx)]() mutable { stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, slow); });
  // More than a cut per source, ten times the channel's slots, while the
  // first request hangs: nothing may be refused.
  constexpr std::size_t kBlock = 3'456;
  std::size_t sent = 0, refused = 0;
  // Each source gets 1'280 blocks of 3'456 samples, 4'423'680 in all: one live cut and a rest.
  for (int i = 0; i < 2'560; ++i) {
    auto c = chunk(i % 2 ? "system" : "mic", kBlock, 1);
    bool ok = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A full channel is retried for up to two seconds, so a refusal means that the reader has
    // stopped taking chunks and not that it was briefly behind.
    while (!(ok = tx.try_send(c)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ok ? sent += kBlock : ++refused;
  }
  EXPECT_EQ(refused, 0u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(max_in_flight, 1);
  // Every sample sent is transcribed exactly once in total, so the cuts that waited behind the
  // hanging request were kept.
  EXPECT_EQ(transcribed, sent);
  EXPECT_EQ(ev.named("meeting_segment").size(), 2u);
  // The two live segments and one rest for each source.
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"].size(), 4u);
}
