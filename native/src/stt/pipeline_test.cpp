#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "stt/pipeline.hpp"

using namespace orva;
using namespace std::chrono_literals;
using audio_capture::AudioChunk;
using stt::kCutSamples;
using stt::Transcription;

namespace {

struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, shell::json>> list;
  stt::EventEmitter emitter(bool fail = false) {
    return [this, fail](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex);
      list.emplace_back(std::move(name), std::move(payload));
      if (fail) return shell::fail("no window");
      return {};
    };
  }
  std::vector<shell::json> named(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<shell::json> out;
    for (auto& [n, p] : list)
      if (n == name) out.push_back(p);
    return out;
  }
};

// The 16-bit sample a chunk of `value` becomes.
std::int16_t pcm(float value) { return stt::to_pcm16(std::span<const float>(&value, 1))[0]; }

// Answers by the cut's first sample (the two sources are sent side by side,
// so the order of calls is not fixed); records what it was given.
struct ScriptedTranscriber {
  std::map<std::int16_t, std::optional<std::string>> answers;
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  std::vector<std::int16_t> first_samples;
  stt::TranscriberFactory factory() {
    return [this] {
      return [this](std::span<const std::int16_t> s) -> Transcription {
        std::lock_guard lock(mutex);
        sizes.push_back(s.size());
        first_samples.push_back(s.empty() ? 0 : s[0]);
        auto it = answers.find(s.empty() ? 0 : s[0]);
        return {it == answers.end() ? std::nullopt : it->second, false};
      };
    };
  }
  std::vector<std::size_t> sorted_sizes() {
    std::lock_guard lock(mutex);
    auto out = sizes;
    std::sort(out.begin(), out.end());
    return out;
  }
};

stt::TranscriberFactory same_for_both(stt::Transcriber t) {
  return [t] { return t; };
}

AudioChunk chunk(const char* source, std::size_t n, std::uint64_t ts, float value = 0.1f) {
  return AudioChunk{std::vector<float>(n, value), source, ts};
}

stt::PipelineOptions quick_retries(std::size_t waiting = stt::kMaxWaitingCuts) {
  return {waiting, {100ms, 200ms, 400ms}};
}

// Runs the pipeline over `chunks` (all queued before the channel closes).
void run(std::vector<AudioChunk> chunks, stt::TranscriberFactory transcriber, Events& events, bool paused_all = false,
         bool emit_fails = false, stt::PipelineOptions options = quick_retries()) {
  auto [tx, rx] = channel::bounded<AudioChunk>(chunks.size() + 1);
  for (auto& c : chunks) ASSERT_TRUE(tx.try_send(std::move(c)));
  tx.reset();
  auto paused = std::make_shared<std::atomic<bool>>(paused_all);
  stt::run_pipeline_with(events.emitter(emit_fails), std::move(rx), paused, std::move(transcriber), options);
}

// Offers `c` until the channel takes it (the reader has made room).
bool send_through(audio_capture::ChunkSender& tx, AudioChunk c) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tx.try_send(c)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// With a one-slot channel a send goes through only once the reader has taken
// the item before it, so two fillers after a chunk mean that chunk was handled.
void handled(audio_capture::ChunkSender& tx, AudioChunk c) {
  ASSERT_TRUE(send_through(tx, std::move(c)));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(send_through(tx, chunk("radio", 1, 0)));  // never buffered
}

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

shell::json seg(const char* speaker, const char* text, std::uint64_t ts) {
  return {{"speaker", speaker}, {"text", text}, {"timestamp", ts}};
}

}  // namespace

TEST(SttPipeline, StopBeforeAnyCutGivesOnlyTheRestSegmentsMicFirst) {
  testkit::LogCapture log;
  ScriptedTranscriber t{{{pcm(0.2f), "mine"}, {pcm(0.3f), "theirs"}}};
  Events ev;
  run({chunk("system", 1000, 100, 0.3f), chunk("mic", 500, 100, 0.2f), chunk("mic", 500, 101, 0.2f)}, t.factory(), ev);
  EXPECT_TRUE(ev.named("meeting_segment").empty());
  auto ready = ev.named("meeting_transcript_ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].dump(), R"({"segments":[{"speaker":"You","text":"mine","timestamp":100},)"
                             R"({"speaker":"Them","text":"theirs","timestamp":100}]})");
  EXPECT_EQ(t.sorted_sizes(), (std::vector<std::size_t>{1000, 1000}));
  EXPECT_EQ(log.matching("[app_lib::stt][INFO] [stt] pipeline done — 2 segments emitted").size(), 1u);
}

TEST(SttPipeline, CutsAfterTheChunkThatCrossesTheThresholdAndSendsTheSamplesAsTheRequestWill) {
  ScriptedTranscriber t{{{pcm(0.1f), "cut"}, {pcm(-0.7f), "rest"}}};
  Events ev;
  run({chunk("mic", 2'879'000, 10), chunk("mic", 4'000, 40), chunk("mic", 10, 41, -0.7f)}, t.factory(), ev);
  EXPECT_EQ(t.sizes, (std::vector<std::size_t>{2'883'000, 10}));  // one source: its cuts in order
  EXPECT_EQ(t.first_samples, (std::vector<std::int16_t>{3276, -22936}));
  EXPECT_EQ(ev.named("meeting_segment"), std::vector<shell::json>{seg("You", "cut", 10)});
  // The buffer started afresh after the cut: the rest starts at its own first chunk.
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"][1], seg("You", "rest", 41));
}

TEST(SttPipeline, LiveSegmentsAsTranscribedTranscriptInTimeOrder) {
  testkit::LogCapture log;
  ScriptedTranscriber t{{{pcm(0.1f), "m1"}, {pcm(0.2f), "s1"}, {pcm(0.3f), "m2"}}};
  Events ev;
  run({chunk("mic", kCutSamples, 50, 0.1f), chunk("system", kCutSamples - 1, 20, 0.2f), chunk("system", 1, 21, 0.2f),
       chunk("mic", kCutSamples, 5, 0.3f), chunk("radio", kCutSamples, 1)},
      t.factory(), ev);
  auto live = ev.named("meeting_segment");
  ASSERT_EQ(live.size(), 3u);
  std::vector<shell::json> mic_live;
  for (auto& s : live)
    if (s["speaker"] == "You") mic_live.push_back(s);
  EXPECT_EQ(mic_live, (std::vector<shell::json>{seg("You", "m1", 50), seg("You", "m2", 5)}));  // a source's own order
  EXPECT_NE(std::find(live.begin(), live.end(), seg("Them", "s1", 20)), live.end());
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"],
            (shell::json{seg("You", "m2", 5), seg("Them", "s1", 20), seg("You", "m1", 50)}));
  EXPECT_EQ(t.sizes.size(), 3u);  // the unknown source never reached a buffer
  EXPECT_EQ(log.matching("pipeline done — 3 segments emitted").size(), 1u);
}

TEST(SttPipeline, EqualTimestampsKeepLiveThenMicRestThenSystemRest) {
  ScriptedTranscriber t{{{pcm(0.1f), "live-s"}, {pcm(0.2f), "live-m"}, {pcm(0.3f), "rest-m"}, {pcm(0.4f), "rest-s"}}};
  Events ev;
  run({chunk("system", kCutSamples, 7, 0.1f), chunk("mic", kCutSamples, 7, 0.2f), chunk("system", 5, 7, 0.4f),
       chunk("mic", 5, 7, 0.3f)},
      t.factory(), ev);
  std::vector<std::string> live;
  for (auto& s : ev.named("meeting_segment")) live.push_back(s["text"]);
  auto transcript = ev.named("meeting_transcript_ready");
  ASSERT_EQ(transcript.size(), 1u);
  std::vector<std::string> texts;
  for (auto& s : transcript[0]["segments"]) texts.push_back(s["text"]);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(texts, (std::vector<std::string>{live[0], live[1], "rest-m", "rest-s"}));
}

TEST(SttPipeline, NoTextMeansNoSegmentAndAnEmptyTranscript) {
  testkit::LogCapture log;
  ScriptedTranscriber t;  // no text for anything, and no failure worth a retry
  Events ev;
  run({chunk("mic", kCutSamples, 1), chunk("mic", 3, 2)}, t.factory(), ev, false, /*emit_fails=*/true);
  EXPECT_EQ(t.sizes, (std::vector<std::size_t>{kCutSamples, 3}));  // the buffer emptied at the failed cut
  EXPECT_TRUE(ev.named("meeting_segment").empty());
  ASSERT_EQ(ev.named("meeting_transcript_ready").size(), 1u);
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0].dump(), R"({"segments":[]})");
  EXPECT_EQ(log.matching("pipeline done — 0 segments emitted").size(), 1u);
  EXPECT_TRUE(log.matching("again in").empty());
}

TEST(SttPipeline, PausedChunksNeverReachABufferAndTheStartSurvivesThePause) {
  ScriptedTranscriber t{{{pcm(0.1f), "x"}}};
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(1);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task(
      [&, rx = std::move(rx)]() mutable { stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, t.factory()); });
  handled(tx, chunk("mic", 100, 1, 0.1f));
  paused->store(true);
  handled(tx, chunk("mic", 100, 2, 0.9f));
  handled(tx, chunk("system", 100, 2, 0.9f));
  paused->store(false);
  ASSERT_TRUE(send_through(tx, chunk("mic", 100, 3, 0.2f)));
  tx.reset();
  task.join();
  EXPECT_EQ(t.sizes, std::vector<std::size_t>{200});
  EXPECT_EQ(t.first_samples, std::vector<std::int16_t>{pcm(0.1f)});
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"], shell::json::array({seg("You", "x", 1)}));
}

// A cut that meets a passing failure is sent again, the same samples each
// time, after growing pauses; a few tries, then it is given up and logged.
TEST(SttPipeline, PassingFailuresAreTriedAgainOtherFailuresAreNot) {
  const Transcription passing{std::nullopt, true}, lasting{std::nullopt, false}, text{"hello", false};
  struct Case {
    const char* name;
    std::vector<Transcription> answers;  // one per try; a thrown error where empty text and `throws`
    bool throws;
    std::size_t tries;
    bool segment;
    std::vector<std::string> pauses;  // the "again in" lines, in order
    const char* lost;                 // nullptr: nothing lost
  };
  Case cases[] = {
      {"500 once", {passing, text}, false, 2, true, {"0.1 s"}, nullptr},
      {"three passing failures",
       {passing, passing, passing, text},
       false,
       4,
       true,
       {"0.1 s", "0.2 s", "0.4 s"},
       nullptr},
      {"failing throughout",
       {passing, passing, passing, passing, text},
       false,
       4,
       false,
       {"0.1 s", "0.2 s", "0.4 s"},
       "speech service failed 4 times: dropped 30.0 s of mic audio that started at 9"},
      {"a 4xx", {lasting, text}, false, 1, false, {}, nullptr},
      {"an internal error", {}, true, 1, false, {}, nullptr},
  };
  for (const auto& c : cases) {
    testkit::LogCapture log;
    std::mutex m;
    std::vector<std::vector<std::int16_t>> sent;
    auto transcriber = [&](std::span<const std::int16_t> s) -> Transcription {
      std::lock_guard lock(m);
      sent.emplace_back(s.begin(), s.end());
      if (c.throws) throw std::runtime_error("boom");
      return sent.size() <= c.answers.size() ? c.answers[sent.size() - 1] : lasting;
    };
    Events ev;
    auto audio = chunk("mic", kCutSamples, 9);
    for (std::size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = static_cast<float>(i % 200) / 200.0f;
    const auto expected = stt::to_pcm16(audio.samples);
    run({std::move(audio)}, same_for_both(transcriber), ev);
    ASSERT_EQ(sent.size(), c.tries) << c.name;
    for (auto& s : sent) EXPECT_TRUE(s == expected) << c.name << ": every try carries the cut's samples";
    EXPECT_EQ(ev.named("meeting_segment").size(), c.segment ? 1u : 0u) << c.name;
    std::vector<std::string> pauses;
    for (auto& line : log.matching("[stt] sending 30.0 s of mic audio again in "))
      pauses.push_back(line.substr(line.find(" again in ") + 10));
    EXPECT_EQ(pauses, c.pauses) << c.name;
    auto dropped = log.matching("dropped");
    if (c.lost) {
      ASSERT_EQ(dropped.size(), 1u) << c.name;
      EXPECT_NE(dropped[0].find(c.lost), std::string::npos) << dropped[0];
      EXPECT_NE(dropped[0].find("[WARN]"), std::string::npos) << dropped[0];
    } else {
      EXPECT_TRUE(dropped.empty()) << c.name;
    }
  }
}

// Retries go on only while the source's queue has room: once newer audio
// fills it, the failing cut is given up, logged, and the newer one goes.
TEST(SttPipeline, AFullQueueEndsTheRetriesOfTheOldestCut) {
  testkit::LogCapture log;
  std::mutex m;
  std::condition_variable cv;
  bool newer_queued = false;
  std::vector<std::int16_t> firsts;
  auto transcriber = [&](std::span<const std::int16_t> s) -> Transcription {
    std::unique_lock lock(m);
    firsts.push_back(s[0]);
    if (firsts.size() > 1) return {"newer", false};
    cv.wait_for(lock, 20s, [&] { return newer_queued; });
    return {std::nullopt, true};
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(1);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task([&, rx = std::move(rx)]() mutable {
    stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, same_for_both(transcriber), quick_retries(1));
  });
  handled(tx, chunk("mic", kCutSamples, 1, 0.1f));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(m);
    return !firsts.empty();
  }));
  handled(tx, chunk("mic", kCutSamples, 31, 0.2f));  // waits: the one slot is taken
  {
    std::lock_guard lock(m);
    newer_queued = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(firsts, (std::vector<std::int16_t>{pcm(0.1f), pcm(0.2f)}));
  EXPECT_EQ(log.matching("[stt] speech service is behind: dropped 30.0 s of mic audio that started at 1").size(), 1u);
  EXPECT_TRUE(log.matching("again in").empty());
  EXPECT_EQ(ev.named("meeting_segment"), std::vector<shell::json>{seg("You", "newer", 31)});
}

// A service slower than the capture: the waiting cuts stay bounded, the oldest
// go (each logged), and the newest audio is what gets transcribed.
TEST(SttPipeline, ASlowServiceLosesTheOldestWaitingCutsNotTheNewest) {
  testkit::LogCapture log;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::int16_t> seen;  // first sample of each transcribed cut
  auto slow = [&](std::span<const std::int16_t> s) -> Transcription {
    std::unique_lock lock(m);
    seen.push_back(s[0]);
    cv.wait_for(lock, 20s, [&] { return release; });
    return {"t", false};
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(1);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  constexpr std::size_t kWaiting = 2;
  std::thread task([&, rx = std::move(rx)]() mutable {
    stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, same_for_both(slow), quick_retries(kWaiting));
  });
  // Six cuts, numbered by their samples; the first is in flight, held.
  auto value = [](int i) { return static_cast<float>(i) / 10.0f; };
  ASSERT_TRUE(send_through(tx, chunk("mic", kCutSamples, 101, value(1))));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(m);
    return !seen.empty();
  }));
  for (int i = 2; i <= 6; ++i) ASSERT_TRUE(send_through(tx, chunk("mic", kCutSamples, 100 + i, value(i))));
  auto dropped = [&] { return log.matching("[stt] speech service is behind: dropped 30.0 s of mic audio").size(); };
  EXPECT_TRUE(wait_until([&] { return dropped() >= 3; }));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(seen, (std::vector<std::int16_t>{pcm(value(1)), pcm(value(5)), pcm(value(6))}));
  EXPECT_EQ(dropped(), 3u);
  EXPECT_EQ(log.matching("that started at 102").size(), 1u);
  EXPECT_EQ(ev.named("meeting_segment").size(), 3u);
}

// Each source has its own request in flight: a service that answers each
// cut within its 30 s keeps up with both sources, and a slow or failing
// answer for one never holds up the other.
TEST(SttPipeline, OneSourcesSlowAnswerDoesNotHoldUpTheOther) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  auto transcriber = [&](std::span<const std::int16_t> s) -> Transcription {
    if (s[0] == pcm(0.1f)) {  // the microphone's answer hangs until released
      std::unique_lock lock(m);
      cv.wait_for(lock, 20s, [&] { return release; });
      return {"mine", false};
    }
    return {"theirs", false};
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(4);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task([&, rx = std::move(rx)]() mutable {
    stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, same_for_both(transcriber));
  });
  ASSERT_TRUE(send_through(tx, chunk("mic", kCutSamples, 1, 0.1f)));
  ASSERT_TRUE(send_through(tx, chunk("system", kCutSamples, 1, 0.2f)));
  EXPECT_TRUE(wait_until([&] { return ev.named("meeting_segment").size() == 1; }))
      << "the system cut is answered while the microphone's request hangs";
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(ev.named("meeting_segment"), (std::vector<shell::json>{seg("Them", "theirs", 1), seg("You", "mine", 1)}));
}

TEST(SttPipeline, KeepsDrainingTheChannelWhileRequestsAreInFlight) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int in_flight = 0, max_in_flight = 0;
  std::size_t transcribed = 0;
  auto slow = [&](std::span<const std::int16_t> s) -> Transcription {
    std::unique_lock lock(m);
    max_in_flight = std::max(max_in_flight, ++in_flight);
    cv.notify_all();
    cv.wait_for(lock, 20s, [&] { return release; });
    transcribed += s.size();
    --in_flight;
    return {"t", false};
  };
  Events ev;
  auto [tx, rx] = channel::bounded<AudioChunk>(audio_capture::kChannelSlots);
  auto paused = std::make_shared<std::atomic<bool>>(false);
  std::thread task([&, rx = std::move(rx)]() mutable {
    stt::run_pipeline_with(ev.emitter(), std::move(rx), paused, same_for_both(slow));
  });
  // More than a cut per source, ten times the channel's slots, while the
  // first requests hang: nothing may be refused.
  constexpr std::size_t kBlock = 3'456;
  std::size_t sent = 0, refused = 0;
  for (int i = 0; i < 2'560; ++i) {
    auto c = chunk(i % 2 ? "system" : "mic", kBlock, 1);
    bool ok = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(ok = tx.try_send(c)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ok ? sent += kBlock : ++refused;
  }
  EXPECT_EQ(refused, 0u);
  {
    // The last chunks may still wait in the channel: both sources' cuts are sent once it drains.
    std::unique_lock lock(m);
    cv.wait_for(lock, 20s, [&] { return in_flight == 2; });
    release = true;
  }
  cv.notify_all();
  tx.reset();
  task.join();
  EXPECT_EQ(max_in_flight, 2);  // one per source
  EXPECT_EQ(transcribed, sent);
  EXPECT_EQ(ev.named("meeting_segment").size(), 2u);
  EXPECT_EQ(ev.named("meeting_transcript_ready")[0]["segments"].size(), 4u);
}
