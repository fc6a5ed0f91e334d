// Meeting capture end to end: a private PulseAudio daemon, ALSA through its
// pulse plug-in, and a local HTTPS stand-in of the speech service.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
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

class Recorder {
 public:
  stt::EventEmitter emitter() {
    return [this](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(name), std::move(payload));
      cv_.notify_all();
      return {};
    };
  }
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
    return [this](audio_capture::ChunkSender to_pipeline) -> shell::Result<audio_capture::PlatformStreamHandle> {
      auto [tx, rx] = channel::bounded<audio_capture::AudioChunk>(audio_capture::kChannelSlots);
      auto started = audio_capture::start_capture(std::move(tx));
      if (!started) return started;
      forwarders_.emplace_back([this, rx = std::move(rx), out = std::move(to_pipeline)]() mutable {
        while (auto c = rx.recv()) {
          std::size_t n = c->samples.size();
          std::string source = c->source;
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
    return delivered_[source];
  }
  // Waits until both sources have delivered `samples` more than `base` holds.
  bool wait_both(std::size_t samples, std::chrono::seconds limit, std::map<std::string, std::size_t> base = {}) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (delivered("mic") >= base["mic"] + samples && delivered("system") >= base["system"] + samples) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::map<std::string, std::size_t> snapshot() { return {{"mic", delivered("mic")}, {"system", delivered("system")}}; }
  ~CaptureTap() {
    for (auto& t : forwarders_) t.join();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> delivered_;
  std::vector<std::thread> forwarders_;
};

constexpr std::size_t kPerSecond = std::size_t{48000} * 2;

class RealAudioTest : public ::testing::Test {
 protected:
  void start_everything(shell::json steps, std::chrono::milliseconds request_timeout = 4s) {
    server_ = testkit::SoundServer::start();
    ASSERT_TRUE(server_) << "PulseAudio did not start";
    standin_ = testkit::SpeechStandin::start(steps);
    ASSERT_TRUE(standin_) << "speech stand-in did not start";
    point_deps_at_standin(request_timeout);
    auto low = server_->make_tone("low", 440, 60), high = server_->make_tone("high", 1000, 60);
    ASSERT_TRUE(server_->play(testkit::SoundServer::kMicFeed, low));
    ASSERT_TRUE(server_->play(testkit::SoundServer::kSpeakers, high));
  }

  // Like start_everything, with long white noise instead of tones, so that
  // the stand-in places every upload in what was played.
  void start_with_noise(shell::json steps, std::chrono::milliseconds request_timeout) {
    server_ = testkit::SoundServer::start();
    ASSERT_TRUE(server_) << "PulseAudio did not start";
    auto mic = server_->make_noise("mic", 150), system = server_->make_noise("system", 150);
    standin_ = testkit::SpeechStandin::start(steps, {{"mic", mic}, {"system", system}});
    ASSERT_TRUE(standin_) << "speech stand-in did not start";
    point_deps_at_standin(request_timeout);
    ASSERT_TRUE(server_->play(testkit::SoundServer::kMicFeed, mic));
    ASSERT_TRUE(server_->play(testkit::SoundServer::kSpeakers, system));
  }

  void point_deps_at_standin(std::chrono::milliseconds request_timeout) {
    deps_.emit = recorder_.emitter();
    deps_.spawn = spawner_.fn();
    deps_.start_capture = tap_.factory();
    deps_.endpoint.base_url = standin_->base_url();
    deps_.endpoint.ca_file = standin_->ca_file().string();
    deps_.endpoint.total_timeout = request_timeout;
  }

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

// The distinct cuts of one source, as the stand-in placed them in what was
// played: a retried cut is the same audio again.
struct Placed {
  std::string sha;
  long first_frame = 0;
  long frames = 0;
  int sent = 0;
};

std::vector<Placed> placed_cuts(const std::vector<shell::json>& records, const std::string& ref) {
  std::vector<Placed> out;
  for (const auto& r : records) {
    const auto& m = r.value("match", shell::json::object());
    if (m.value("ref", std::string()) != ref) continue;
    EXPECT_TRUE(m.value("exact", false)) << "not the audio played: " << r.dump().substr(0, 400);
    auto sha = r.value("sha256", std::string());
    auto same = std::find_if(out.begin(), out.end(), [&](const Placed& p) { return p.sha == sha; });
    if (same != out.end()) {
      ++same->sent;
      continue;
    }
    out.push_back({sha, m.value("first_frame", 0L), r.value("samples", 0L) / 2, 1});
  }
  std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.first_frame < b.first_frame; });
  return out;
}

// Every cut starts where the one before it ended: no gap, no overlap.
void expect_seamless(const std::vector<Placed>& cuts, const std::string& ref) {
  for (std::size_t i = 1; i < cuts.size(); ++i)
    EXPECT_EQ(cuts[i].first_frame, cuts[i - 1].first_frame + cuts[i - 1].frames) << ref << " cut " << i;
}

long frames_of(const std::vector<Placed>& cuts) {
  long n = 0;
  for (auto& c : cuts) n += c.frames;
  return n;
}

std::vector<std::string> texts_of(const shell::json& segments) {
  std::vector<std::string> out;
  for (auto& s : segments) out.push_back(s["speaker"].get<std::string>() + ": " + s["text"].get<std::string>());
  return out;
}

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
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Them: high tone", "You: low tone"}));

  auto monitor = log.matching("[audio_capture/linux] system audio monitor:");
  ASSERT_EQ(monitor.size(), 1u);
  EXPECT_NE(monitor[0].find("pulse:DEVICE=orva_speakers.monitor"), std::string::npos) << monitor[0];
  EXPECT_EQ(log.wait_matching("pipeline done — 2 segments emitted", 10s).size(), 1u);
  for (auto& r : standin_->records()) EXPECT_EQ(r["key"], "test-key");
  EXPECT_EQ(log.all().find("test-key"), std::string::npos);
}

TEST_F(RealAudioTest, NoSampleIsLostWhileTheServiceAnswersSlowly) {
  // The first two answers take 5 s each, the rest come at once.
  start_everything(shell::json::array({testkit::classify_step(5), testkit::classify_step(5), testkit::classify_step()}),
                   20s);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  // Past each source's first 30 s cut, and stopped while the slow answers are pending.
  ASSERT_TRUE(tap_.wait_both(stt::kCutSamples + kPerSecond, 120s));
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  double captured_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  auto transcript = recorder_.wait_for("meeting_transcript_ready", 40s);
  ASSERT_TRUE(transcript);
  auto live = recorder_.named("meeting_segment");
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
  // of the time between start and stop, less the moment the streams take to open.
  std::size_t received = 0;
  for (auto& r : standin_->records()) received += r.value("samples", std::size_t{0});
  EXPECT_EQ(received, tap_.delivered("mic") + tap_.delivered("system"));
  auto by_tone = samples_by_tone();
  const double per_second = 48000.0 * 2;
  for (const char* tone : {"low", "high"}) {
    double seconds = static_cast<double>(by_tone[tone]) / per_second;
    std::printf("%s tone: %.2f s of audio received over %.2f s of capture\n", tone, seconds, captured_s);
    EXPECT_GT(seconds, captured_s - 0.5) << tone;
    EXPECT_LT(seconds, captured_s + 0.5) << tone;
  }
}

// Failures another try cannot mend cost their cut, once, and nothing more.
TEST_F(RealAudioTest, LastingFailuresAreNotSentAgainAndDoNotStopTheCapture) {
  testkit::LogCapture log;
  start_everything(shell::json::array({
      {{"mode", "fixed"}, {"status", 400}, {"body", "bad request"}},
      {{"mode", "fixed"}, {"status", 200}, {"body", "\x01 not json"}},
      testkit::classify_step(),
  }));
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  // The two live cuts meet the 400 and the garbage; the rests get answers.
  ASSERT_TRUE(wait_requests(2, 120s));
  ASSERT_TRUE(tap_.wait_both(kPerSecond / 2, 30s, tap_.snapshot())) << "both rest buffers hold audio";
  EXPECT_EQ(get_capture_status(state_), "capturing");
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  auto transcript = recorder_.wait_for("meeting_transcript_ready", 30s);
  ASSERT_TRUE(transcript);
  EXPECT_TRUE(recorder_.named("meeting_segment").empty());
  auto texts = texts_of((*transcript)["segments"]);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Them: high tone", "You: low tone"}));
  EXPECT_EQ(standin_->records().size(), 4u);
  EXPECT_EQ(log.matching("[stt] Google STT error 400 Bad Request: bad request").size(), 1u);
  EXPECT_TRUE(log.matching("again in").empty());
  EXPECT_TRUE(log.matching("dropped").empty());
}

// One cut meets a 500 and the other a request that hangs past its time-out:
// both are sent again, and every sample of both sources reaches the service
// once in a transcribed cut.
TEST_F(RealAudioTest, A500AndAHangLoseNoCut) {
  testkit::LogCapture log;
  start_with_noise(shell::json::array({{{"mode", "fixed"}, {"status", 500}, {"body", "overloaded"}},
                                       {{"mode", "hang"}, {"hang", 60}},
                                       testkit::classify_step()}),
                   4s);
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  ASSERT_TRUE(tap_.wait_both(stt::kCutSamples + kPerSecond, 120s));
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  auto transcript = recorder_.wait_for("meeting_transcript_ready", 60s);
  ASSERT_TRUE(transcript);

  auto records = standin_->records();
  EXPECT_EQ(records.size(), 6u);  // two cuts, each sent twice, and the two rests
  for (const char* ref : {"mic", "system"}) {
    auto cuts = placed_cuts(records, ref);
    ASSERT_EQ(cuts.size(), 2u) << ref;
    EXPECT_EQ(cuts[0].sent, 2) << ref << ": the live cut was sent again";
    EXPECT_EQ(cuts[1].sent, 1) << ref;
    expect_seamless(cuts, ref);
    EXPECT_EQ(frames_of(cuts) * 2, static_cast<long>(tap_.delivered(ref))) << ref;
  }
  auto live = recorder_.named("meeting_segment");
  std::vector<std::string> live_texts;
  for (auto& s : live) live_texts.push_back(s["speaker"].get<std::string>() + ": " + s["text"].get<std::string>());
  std::sort(live_texts.begin(), live_texts.end());
  EXPECT_EQ(live_texts, (std::vector<std::string>{"Them: system audio", "You: mic audio"}));
  EXPECT_EQ((*transcript)["segments"].size(), 4u);
  EXPECT_EQ(log.matching("[stt] Google STT error 500 Internal Server Error: overloaded").size(), 1u);
  EXPECT_EQ(log.matching("[stt] Google STT request failed: Timeout was reached").size(), 1u);
  EXPECT_EQ(log.matching("audio again in 1.0 s").size(), 2u);
  EXPECT_TRUE(log.matching("dropped").empty());
}

// A service that takes 12 s for each 30 s cut keeps up: both sources' cuts
// are at the service at once, nothing is dropped, and the cuts join up.
TEST_F(RealAudioTest, AServiceAnsweringIn12sKeepsUpWithBothSources) {
  testkit::LogCapture log;
  start_with_noise(shell::json::array({testkit::classify_step(12)}), 30s);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  ASSERT_TRUE(tap_.wait_both(stt::kCutSamples + kPerSecond, 120s));
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  double captured_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto transcript = recorder_.wait_for("meeting_transcript_ready", 90s);
  ASSERT_TRUE(transcript);

  auto records = standin_->records();
  ASSERT_EQ(records.size(), 4u);
  int most_in_flight = 0;
  for (auto& r : records) most_in_flight = std::max(most_in_flight, r.value("in_flight", 0));
  EXPECT_EQ(most_in_flight, 2) << "one request per source at a time";
  for (const char* ref : {"mic", "system"}) {
    auto cuts = placed_cuts(records, ref);
    ASSERT_EQ(cuts.size(), 2u) << ref;
    expect_seamless(cuts, ref);
    EXPECT_EQ(frames_of(cuts) * 2, static_cast<long>(tap_.delivered(ref))) << ref;
    std::printf("%s: %.2f s of audio transcribed over %.2f s of capture\n", ref, frames_of(cuts) / 48000.0, captured_s);
  }
  EXPECT_EQ((*transcript)["segments"].size(), 4u);
  EXPECT_TRUE(log.matching("dropped").empty());
  EXPECT_TRUE(log.matching("again in").empty());
}

// Start, one sentence, stop: the upload holds the sentence from its first
// sample, for the microphone as for the desktop's sound.
TEST_F(RealAudioTest, AStopWithinTwoSecondsKeepsTheSentence) {
  server_ = testkit::SoundServer::start();
  ASSERT_TRUE(server_) << "PulseAudio did not start";
  auto mine = server_->make_noise("mine", 1.5), theirs = server_->make_noise("theirs", 1.5);
  standin_ = testkit::SpeechStandin::start(shell::json::array({testkit::classify_step()}),
                                           {{"mic", mine}, {"system", theirs}});
  ASSERT_TRUE(standin_) << "speech stand-in did not start";
  point_deps_at_standin(10s);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_meeting_capture(deps_, state_, "k").has_value());
  std::thread them([&] { EXPECT_TRUE(server_->play_to_end(testkit::SoundServer::kSpeakers, theirs, 20s)); });
  EXPECT_TRUE(server_->play_to_end(testkit::SoundServer::kMicFeed, mine, 20s));
  them.join();
  // Played is not yet read: a stop drops what the capture has not taken in, so it
  // comes once both sources have delivered 100 ms past the sentence's end.
  ASSERT_TRUE(tap_.wait_both(kPerSecond / 10, 10s, tap_.snapshot())) << "both sources past the sentence";
  ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  double held_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(recorder_.wait_for("meeting_transcript_ready", 30s));

  auto records = standin_->records();
  for (const char* ref : {"mic", "system"}) {
    auto r = std::find_if(records.begin(), records.end(), [&](const shell::json& r) {
      return r.value("match", shell::json::object()).value("ref", std::string()) == ref;
    });
    ASSERT_NE(r, records.end()) << ref << " is in no upload";
    const auto& m = (*r)["match"];
    EXPECT_TRUE(m["exact"].get<bool>()) << m.dump();
    EXPECT_LE(m["first_frame"].get<long>(), 0) << ref << ": the upload starts before the sentence";
    // A sink that starts a new sound re-renders the block it had rendered
    // ahead (3.3 ms at the loopbacks' 10 ms), and its monitor never hands the
    // re-rendered block to a stream that is recording it: parec loses the
    // same. A microphone has no such block.
    long missing = m["sound_starts_at"].get<long>();
    if (std::string(ref) == "mic") {
      EXPECT_EQ(missing, 0) << m.dump();
    } else {
      EXPECT_LE(missing, 480) << m.dump();
    }
    EXPECT_EQ(missing + m["sounding_frames"].get<long>(), 72000) << ref << ": the rest of the sentence";
    std::printf(
        "%s: sentence %.3f s into the upload, its first %.1f ms missing; upload %.2f s, stopped %.2f s after "
        "the start\n",
        ref, m["lead_silence_frames"].get<long>() / 48000.0, missing / 48.0, (*r)["samples"].get<long>() / 96000.0,
        held_s);
  }
}

TEST(RealAudioNoServer, StartFailsWithNoDefaultInputDeviceAndLeavesNothingOpen) {
  testkit::TempDir scratch;
  testkit::isolate_from_sound_servers(scratch.path());
  Spawner spawner;
  Deps deps;
  deps.emit = [](std::string, shell::json) -> shell::Status { return {}; };
  deps.spawn = spawner.fn();
  MeetingCaptureState state;
  int fds_before = open_descriptors();
  auto r = start_meeting_capture(deps, state, "k");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No default input device");
  EXPECT_EQ(get_capture_status(state), "idle");
  EXPECT_TRUE(spawner.threads.empty());
  EXPECT_EQ(open_descriptors(), fds_before);
}
