// Meeting capture end to end: a private PulseAudio daemon, ALSA through its
// pulse plug-in, and a local HTTPS stand-in of the speech service.
#include <gtest/gtest.h>

#include <dirent.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "log_capture.hpp"
#include "meeting/meeting_capture.hpp"
#include "sound_server.hpp"
#include "speech_standin.hpp"

using namespace orva;
using namespace orva::meeting;
using namespace std::chrono_literals;

namespace {

// Collects the pipeline's events in arrival order. Events may come from other threads while the
// test thread waits or reads, so every access to the list holds the mutex, and readers get copies
// that stay valid as the list grows.
class Recorder {
 public:
  // The returned callable keeps a plain pointer to this recorder, so the recorder must outlive
  // every copy of it. It reports success for each event, so the pipeline never sees an emit
  // failure here.
  stt::EventEmitter emitter() {
    return [this](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(name), std::move(payload));
      cv_.notify_all();
      return {};
    };
  }
  // The predicate scans the whole list on each wake-up and once before waiting, so an event
  // recorded before the call is found at once. With several events of that name the latest one is
  // returned; when the limit passes without one, the result is nullopt.
  std::optional<shell::json> wait_for(const std::string& name, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<shell::json> found;
    cv_.wait_for(lock, limit, [&] {
      for (auto& [n, p] : events_)
        if (n == name) found = p;
      return found.has_value();
    });
    return found;
  }
  std::vector<shell::json> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<shell::json> out;
    for (auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, shell::json>> events_;
};

// Tasks run on threads of their own and are joined before the test ends.
struct Spawner {
  std::vector<std::thread> threads;
  TaskSpawner fn() {
    return [this](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  }
  ~Spawner() {
    for (auto& t : threads) t.join();
  }
};

// Sits between the real capture and the pipeline, counting what each source
// delivered, so a test can wait for audio instead of sleeping.
class CaptureTap {
 public:
  CaptureFactory factory() {
    // The pipeline's own sender never reaches the real capture. The capture writes into a second
    // bounded channel, and a forwarder thread moves each chunk on to the pipeline and counts it.
    return [this](audio_capture::ChunkSender to_pipeline) -> shell::Result<audio_capture::PlatformStreamHandle> {
      auto [tx, rx] = channel::bounded<audio_capture::AudioChunk>(audio_capture::kChannelSlots);
      auto started = audio_capture::start_capture(std::move(tx));
      // A failed start returns before any forwarder exists, so there is no thread left waiting on
      // a channel.
      if (!started) return started;
      forwarders_.emplace_back([this, rx = std::move(rx), out = std::move(to_pipeline)]() mutable {
        while (auto c = rx.recv()) {
          // Size and source are read first because the chunk is moved away by the send below.
          std::size_t n = c->samples.size();
          std::string source = c->source;
          // A chunk the pipeline's channel does not take is left out of the count, so `delivered_`
          // holds just what was handed over. Comparing it with what the service received cannot
          // reveal such a drop, so the slow-service test also checks against elapsed time.
          if (!out.try_send(std::move(*c))) continue;
          std::lock_guard lock(mutex_);
          delivered_[source] += n;
        }
      });  // ends when the streams are dropped; then the pipeline's channel closes
      return started;
    };
  }
  std::size_t delivered(const std::string& source) {
    std::lock_guard lock(mutex_);
    // A source that has delivered nothing yet is created here with a count of 0.
    return delivered_[source];
  }
  // Waits until both sources have delivered `samples` more than `base` holds.
  bool wait_both(std::size_t samples, std::chrono::seconds limit, std::map<std::string, std::size_t> base = {}) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // `base` is a copy, so indexing it may add missing entries. With the default empty map both
      // bases are 0 and the totals since the start are compared.
      if (delivered("mic") >= base["mic"] + samples && delivered("system") >= base["system"] + samples) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::map<std::string, std::size_t> snapshot() { return {{"mic", delivered("mic")}, {"system", delivered("system")}}; }
  // The join returns only after the capture's senders are gone, so the streams must have been
  // stopped by then; the fixture's TearDown sees to that.
  ~CaptureTap() {
    for (auto& t : forwarders_) t.join();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> delivered_;
  std::vector<std::thread> forwarders_;
};

// Samples per second of one source: 48000 frames of two interleaved channels, 96000 in all.
constexpr std::size_t kPerSecond = 48000 * 2;

class RealAudioTest : public ::testing::Test {
 protected:
  void start_everything(shell::json steps, std::chrono::milliseconds request_timeout = 4s) {
    server_ = testkit::SoundServer::start();
    ASSERT_TRUE(server_) << "PulseAudio did not start";
    standin_ = testkit::SpeechStandin::start(steps);
    ASSERT_TRUE(standin_) << "speech stand-in did not start";
    deps_.emit = recorder_.emitter();
    deps_.spawn = spawner_.fn();
    deps_.start_capture = tap_.factory();
    deps_.endpoint.base_url = standin_->base_url();
    deps_.endpoint.ca_file = standin_->ca_file().string();
    deps_.endpoint.total_timeout = request_timeout;
    auto low = server_->make_tone("low", 440, 60), high = server_->make_tone("high", 1000, 60);
    ASSERT_TRUE(server_->play(testkit::SoundServer::kMicFeed, low));
    ASSERT_TRUE(server_->play(testkit::SoundServer::kSpeakers, high));
  }

  // Runs even when a failed assertion ended the test early. Without the stop, the capture could
  // still be running when the members are destroyed, and their destructors would wait for threads
  // that do not end. After a normal test the capture is already stopped and the result does not
  // matter.
  void TearDown() override { (void)stop_meeting_capture(state_); }

  // Waits until the stand-in has received `n` requests.
  bool wait_requests(std::size_t n, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (standin_->records().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // Samples the stand-in received per tone.
  std::map<std::string, std::size_t> samples_by_tone() {
    std::map<std::string, std::size_t> out;
    // A record without a tone is counted under "?" and one without a sample count adds 0, so
    // incomplete records do not throw.
    for (auto& r : standin_->records()) out[r.value("tone", "?")] += r.value("samples", std::size_t{0});
    return out;
  }

  Recorder recorder_;
  Spawner spawner_;  // joined after the state below has stopped
  CaptureTap tap_;   // likewise
  Deps deps_;
  MeetingCaptureState state_;
  std::unique_ptr<testkit::SoundServer> server_;
  std::unique_ptr<testkit::SpeechStandin> standin_;
};

std::vector<std::string> texts_of(const shell::json& segments) {
  std::vector<std::string> out;
  for (auto& s : segments) out.push_back(s["speaker"].get<std::string>() + ": " + s["text"].get<std::string>());
  return out;
}

// The count includes "." and ".." and the descriptor opened for the listing itself: three open
// descriptors give 6. The surplus is the same each time, so only two counts compared with each
// other mean anything.
int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST_F(RealAudioTest, MicrophoneIsYouSystemAudioIsThemTranscriptAfterStop) {
  testkit::LogCapture log;
  start_everything(shell::json::array({testkit::classify_step()}));
  // Success carries a JSON null. A failed start becomes the string "failed", which is not equal to
  // null.
  ASSERT_EQ(start_meeting_capture(deps_, state_, "test-key").value_or("failed"), nullptr);
  EXPECT_EQ(get_capture_status(state_), "capturing");
  ASSERT_TRUE(tap_.wait_both(2 * kPerSecond, 30s)) << "two seconds of both sources";
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  EXPECT_EQ(get_capture_status(state_), "idle");

  auto transcript = recorder_.wait_for("meeting_transcript_ready", 30s);
  ASSERT_TRUE(transcript);
  EXPECT_TRUE(recorder_.named("meeting_segment").empty());  // nothing reached 30 s
  auto segments = (*transcript)["segments"];
  ASSERT_EQ(segments.size(), 2u);
  // Time order decides; the microphone goes first only within the same second.
  auto t0 = segments[0]["timestamp"].get<std::uint64_t>(), t1 = segments[1]["timestamp"].get<std::uint64_t>();
  EXPECT_LE(t0, t1);
  auto texts = texts_of(segments);
  if (t0 == t1) {
    EXPECT_EQ(texts, (std::vector<std::string>{"You: low tone", "Them: high tone"}));
  }
  // Which source comes first depends on the timestamps, so the content is compared in sorted
  // order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Them: high tone", "You: low tone"}));

  auto monitor = log.matching("[audio_capture/linux] system audio monitor:");
  ASSERT_EQ(monitor.size(), 1u);
  EXPECT_NE(monitor[0].find("pulse:DEVICE=orva_speakers.monitor"), std::string::npos) << monitor[0];
  // Waited for instead of looked up, since the line may be written after the transcript event was
  // recorded.
  EXPECT_EQ(log.wait_matching("pipeline done — 2 segments emitted", 10s).size(), 1u);
  for (auto& r : standin_->records()) EXPECT_EQ(r["key"], "test-key");
  EXPECT_EQ(log.all().find("test-key"), std::string::npos);
}

TEST_F(RealAudioTest, NoSampleIsLostWhileTheServiceAnswersSlowly) {
  // The first two answers take 5 s each, the rest come at once.
  start_everything(shell::json::array({testkit::classify_step(5), testkit::classify_step(5), testkit::classify_step()}),
                   20s);
  // The clock starts before the capture does, so the measured time also covers the set-up, during
  // which no audio arrives. The lower bound below allows for this.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  // Past each source's first 30 s cut, and stopped while the slow answers are pending.
  ASSERT_TRUE(tap_.wait_both(stt::kCutSamples + kPerSecond, 120s));
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  double captured_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  auto transcript = recorder_.wait_for("meeting_transcript_ready", 40s);
  ASSERT_TRUE(transcript);
  auto live = recorder_.named("meeting_segment");
  // One live segment for each source's first cut. The transcript below has these two plus one for
  // what remained of each source, hence 4.
  ASSERT_EQ(live.size(), 2u);
  std::vector<std::string> live_texts;
  for (auto& s : live) live_texts.push_back(s["speaker"].get<std::string>() + ": " + s["text"].get<std::string>());
  std::sort(live_texts.begin(), live_texts.end());
  EXPECT_EQ(live_texts, (std::vector<std::string>{"Them: high tone", "You: low tone"}));

  auto segments = (*transcript)["segments"];
  ASSERT_EQ(segments.size(), 4u);
  for (std::size_t i = 1; i < segments.size(); ++i)
    EXPECT_LE(segments[i - 1]["timestamp"].get<std::uint64_t>(), segments[i]["timestamp"].get<std::uint64_t>());

  // Every sample the capture delivered reached the service, and that is all
  // of the time between start and stop, less the sound server's first period.
  std::size_t received = 0;
  for (auto& r : standin_->records()) received += r.value("samples", std::size_t{0});
  EXPECT_EQ(received, tap_.delivered("mic") + tap_.delivered("system"));
  auto by_tone = samples_by_tone();
  const double per_second = 48000.0 * 2;
  for (const char* tone : {"low", "high"}) {
    double seconds = static_cast<double>(by_tone[tone]) / per_second;
    std::printf("%s tone: %.2f s of audio received over %.2f s of capture\n", tone, seconds, captured_s);
    // If 33 s were measured, 30.5 s to 33.5 s of each tone would pass. The lower bound catches
    // dropped audio, the upper one audio sent twice.
    EXPECT_GT(seconds, captured_s - 2.5) << tone;
    EXPECT_LT(seconds, captured_s + 0.5) << tone;
  }
}

TEST_F(RealAudioTest, ServiceFailuresDoNotStopTheCaptureOrTheTranscript) {
  testkit::LogCapture log;
  // The steps answer the requests in order. The default 4 s request time-out applies, so the
  // client gives up on the hanging step long before the test's own limits.
  start_everything(shell::json::array({
      {{"mode", "fixed"}, {"status", 500}, {"body", "overloaded"}},
      {{"mode", "fixed"}, {"status", 200}, {"body", "\x01 not json"}},
      {{"mode", "hang"}, {"hang", 30}},
      testkit::classify_step(),
  }));
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  // Two live cuts meet the 500 and the garbage; the rest meets the hang, then an answer.
  ASSERT_TRUE(wait_requests(2, 120s));
  // The snapshot is taken as the call is made, so this waits for half a second of new audio, 48000
  // samples, from each source after the second request was seen.
  ASSERT_TRUE(tap_.wait_both(kPerSecond / 2, 30s, tap_.snapshot())) << "both rest buffers hold audio";
  EXPECT_EQ(get_capture_status(state_), "capturing");
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  auto transcript = recorder_.wait_for("meeting_transcript_ready", 30s);
  ASSERT_TRUE(transcript);
  EXPECT_TRUE(recorder_.named("meeting_segment").empty());
  // Only the last step yields a text, so the transcript holds one segment.
  EXPECT_EQ((*transcript)["segments"].size(), 1u);
  EXPECT_EQ(standin_->records().size(), 4u);
  EXPECT_EQ(log.matching("[stt] Google STT error 500 Internal Server Error: overloaded").size(), 1u);
  // This one is the hang. The 200 with garbage leaves no line, because the client treats an
  // unreadable success reply as no text.
  EXPECT_EQ(log.matching("[stt] Google STT request failed").size(), 1u);
}

TEST(RealAudioNoServer, StartFailsWithNoDefaultInputDeviceAndLeavesNothingOpen) {
  testkit::TempDir scratch;
  testkit::isolate_from_sound_servers(scratch.path());
  Spawner spawner;
  Deps deps;
  deps.emit = [](std::string, shell::json) -> shell::Status { return {}; };
  deps.spawn = spawner.fn();
  MeetingCaptureState state;
  // Counted after the isolation is set up, so only what the failed start itself leaves open can
  // change the number.
  int fds_before = open_descriptors();
  auto r = start_meeting_capture(deps, state, "k");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No default input device");
  EXPECT_EQ(get_capture_status(state), "idle");
  // The failure must come before any task is handed to the spawner.
  EXPECT_TRUE(spawner.threads.empty());
  EXPECT_EQ(open_descriptors(), fds_before);
}
