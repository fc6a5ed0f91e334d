// The capture record and its commands against a fake capture layer; the
// transcription task is the real one, talking to a local stand-in.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>

#include "log_capture.hpp"
#include "meeting/meeting_capture.hpp"
#include "speech_standin.hpp"

using namespace orva;
using namespace orva::meeting;
using audio_capture::AudioChunk;
using audio_capture::ChunkSender;
using audio_capture::PlatformStreamHandle;

namespace {

// FakeStream keeps a reference to the layer and the layer's factory builds FakeStreams, so the
// stream's constructor and destructor are defined only after both types are complete.
struct FakeLayer;

// Reports its own lifetime to the layer: construction raises the alive count, destruction lowers
// it and records what the stop flag held at that moment.
class FakeStream : public audio_capture::InputStream {
 public:
  FakeStream(FakeLayer& layer, std::shared_ptr<std::atomic<bool>> stop, ChunkSender tx);
  ~FakeStream() override;
  shell::Status play() override { return {}; }

 private:
  FakeLayer& layer_;
  // Shared with the handle's stop_flag, so the destructor sees whatever the owner stored there
  // before dropping the stream.
  std::shared_ptr<std::atomic<bool>> stop_;
  ChunkSender tx_;  // held like a real stream's data callback
};

// Calls, alive and stop_flag_at_drop are changed under the mutex. The factory reads fail_with and
// throw_inside without it, so set them only while no start is running.
struct FakeLayer {
  std::mutex mutex;
  int calls = 0;
  int alive = 0;
  std::vector<bool> stop_flag_at_drop;
  std::string fail_with;
  bool throw_inside = false;

  // The returned callable captures this, so the layer must outlive it. Each call is counted first,
  // then either throws, fails with the given text, or queues one block and hands back a stream.
  CaptureFactory factory() {
    return [this](ChunkSender tx) -> shell::Result<PlatformStreamHandle> {
      {
        // The lock ends with this inner block. The FakeStream constructor takes the same
        // non-recursive mutex further down and would deadlock if it were still held.
        std::lock_guard lock(mutex);
        ++calls;
      }
      // Both failure paths leave before a stream is made, so a failed open raises calls but not
      // alive.
      if (throw_inside) throw std::runtime_error("device exploded");
      if (!fail_with.empty()) return shell::fail(fail_with);
      PlatformStreamHandle h;
      h.stop_flag = std::make_shared<std::atomic<bool>>(false);
      // One block captured at once, so every capture has something to transcribe.
      tx.try_send(AudioChunk{std::vector<float>(960, 0.25f), "mic", audio_capture::unix_seconds()});
      h.mic_stream = std::make_unique<FakeStream>(*this, h.stop_flag, tx);
      return h;
    };
  }
  int live() {
    std::lock_guard lock(mutex);
    return alive;
  }
};

FakeStream::FakeStream(FakeLayer& layer, std::shared_ptr<std::atomic<bool>> stop, ChunkSender tx)
    : layer_(layer), stop_(std::move(stop)), tx_(std::move(tx)) {
  std::lock_guard lock(layer_.mutex);
  ++layer_.alive;
}

// The members still exist while this body runs, so the flag can be read here; the stream's sender
// is released only after the body and its lock are done.
FakeStream::~FakeStream() {
  std::lock_guard lock(layer_.mutex);
  --layer_.alive;
  layer_.stop_flag_at_drop.push_back(stop_->load());
}

// Wires the commands to the fake layer, a local endpoint and two recording callbacks. Tasks run on
// threads kept in tasks_, and what they emit collects in events_, where the tests wait for it.
class MeetingCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("GOOGLE_STT_KEY");
    standin_ = testkit::SpeechStandin::start(shell::json::array({testkit::classify_step()}));
    ASSERT_TRUE(standin_);
    deps_.emit = [this](std::string name, shell::json payload) -> shell::Status {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(name), std::move(payload));
      cv_.notify_all();
      return {};
    };
    // The thread is kept, not detached, so TearDown can join it before the members its task uses
    // are destroyed.
    deps_.spawn = [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back(std::move(task));
    };
    deps_.start_capture = layer_.factory();
    deps_.endpoint.base_url = standin_->base_url();
    deps_.endpoint.ca_file = standin_->ca_file().string();
    // Shorter than the 20 seconds that wait_transcripts allows, so a request that hangs times out
    // before the test stops waiting.
    deps_.endpoint.total_timeout = std::chrono::seconds(10);
  }

  // The stop result is ignored because a poisoned state refuses it. The joins must happen here:
  // destroying a joinable std::thread ends the whole process.
  void TearDown() override {
    (void)stop_meeting_capture(state_);
    // Every task ends once its channel has closed.
    for (auto& t : tasks_) t.join();
    unsetenv("GOOGLE_STT_KEY");
  }

  // Waits until `n` final transcripts have been emitted.
  bool wait_transcripts(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The count covers everything since the test began, so a second capture waits for 2, not for 1
    // more. Returns false when the time runs out.
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_locked("meeting_transcript_ready") >= n; });
  }
  // The caller must already hold mutex_; wait_transcripts calls this from its wait predicate,
  // where the lock is held.
  std::size_t count_locked(const std::string& name) {
    std::size_t c = 0;
    for (auto& [n, p] : events_) c += n == name;
    return c;
  }
  // Returns copies in the order they were emitted, so the caller can look at them without the
  // lock.
  std::vector<shell::json> transcripts() {
    std::lock_guard lock(mutex_);
    std::vector<shell::json> out;
    for (auto& [n, p] : events_)
      if (n == "meeting_transcript_ready") out.push_back(p);
    return out;
  }

  // Expects to begin from idle, since a start while capturing is refused. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void reach(CaptureStatus s) {
    if (s == CaptureStatus::Idle) return;
    ASSERT_TRUE(start_meeting_capture(deps_, state_, "key").has_value());
    if (s == CaptureStatus::Paused) {
      ASSERT_TRUE(pause_meeting_capture(state_).has_value());
    }
  }

  // Idle must mean that sender, stream and task are all gone; in the other states at least one
  // must be present. The shared paused flag must agree with the status in every state.
  void expect_invariant(const char* where) {
    bool ok = state_.inspect([&](const MeetingCaptureInner& in) {
      bool idle = in.status == CaptureStatus::Idle;
      EXPECT_EQ(idle, !in.sender && !in.stream && !in.task) << where;
      EXPECT_EQ(in.paused->load(), in.status == CaptureStatus::Paused) << where;
    });
    EXPECT_TRUE(ok) << where;
  }

  // Declared before state_ and so destroyed after it, because a stream still held there would
  // reach into the layer from its destructor.
  FakeLayer layer_;
  Deps deps_;
  MeetingCaptureState state_;
  std::unique_ptr<testkit::SpeechStandin> standin_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, shell::json>> events_;
  std::vector<std::thread> tasks_;
};

// Flattens a result into one string to compare: the error text, "null" for a success without a
// value, or the dumped JSON. The key matters only to "start".
std::string run(const std::string& cmd, const Deps& deps, MeetingCaptureState& state, const std::string& key = "key") {
  shell::Result<shell::json> r = shell::fail("unknown command");
  if (cmd == "start") r = start_meeting_capture(deps, state, key);
  if (cmd == "stop") r = stop_meeting_capture(state);
  if (cmd == "pause") r = pause_meeting_capture(state);
  if (cmd == "resume") r = resume_meeting_capture(state);
  if (!r) return r.error();
  return r->is_null() ? "null" : r->dump();
}

}  // namespace

// Covers all twelve pairs of three states and four commands. Start is refused while capturing but
// accepted while paused, where it replaces the capture.
TEST_F(MeetingCaptureTest, TransitionTable) {
  struct Row {
    CaptureStatus from;
    const char* command;
    const char* answer;
    const char* to;
  };
  const Row rows[] = {
      {CaptureStatus::Idle, "start", "null", "capturing"},
      {CaptureStatus::Capturing, "start", "Already capturing", "capturing"},
      {CaptureStatus::Paused, "start", "null", "capturing"},
      {CaptureStatus::Idle, "stop", "null", "idle"},
      {CaptureStatus::Capturing, "stop", "null", "idle"},
      {CaptureStatus::Paused, "stop", "null", "idle"},
      {CaptureStatus::Idle, "pause", "Not currently capturing", "idle"},
      {CaptureStatus::Capturing, "pause", "null", "paused"},
      {CaptureStatus::Paused, "pause", "Not currently capturing", "paused"},
      {CaptureStatus::Idle, "resume", "Not currently paused", "idle"},
      {CaptureStatus::Capturing, "resume", "Not currently paused", "capturing"},
      {CaptureStatus::Paused, "resume", "null", "capturing"},
  };
  for (const auto& row : rows) {
    std::string where = std::string(row.command) + " from " + std::to_string(static_cast<int>(row.from));
    reach(row.from);
    EXPECT_EQ(run(row.command, deps_, state_), row.answer) << where;
    EXPECT_EQ(get_capture_status(state_), row.to) << where;
    expect_invariant(where.c_str());
    // A paused capture keeps its stream open, so only idle expects 0. Start from paused must end
    // at 1, not 2, which shows the old stream was dropped.
    EXPECT_EQ(layer_.live(), std::string(row.to) == "idle" ? 0 : 1) << where;
    // Brings the state back to idle, as reach needs for the next row; stop also succeeds when
    // already idle.
    ASSERT_TRUE(stop_meeting_capture(state_).has_value());
  }
}

TEST_F(MeetingCaptureTest, KeyPrecedenceArgumentThenEnvironment) {
  struct Row {
    const char* argument;
    const char* env;   // nullptr: unset
    const char* used;  // nullptr: refused
  };
  const Row rows[] = {
      {"arg-key", "env-key", "arg-key"}, {"", "env-key", "env-key"}, {"", nullptr, nullptr}, {"", "", nullptr},
      {"", "\xff\xfe", nullptr},
  };
  // Counts the accepted rows. Transcripts and request records pile up across rows, so the second
  // accepted row waits for 2 and expects 2 records.
  std::size_t started = 0;
  for (const auto& row : rows) {
    if (row.env)
      setenv("GOOGLE_STT_KEY", row.env, 1);
    else
      unsetenv("GOOGLE_STT_KEY");
    int calls_before = layer_.calls;
    auto r = start_meeting_capture(deps_, state_, row.argument);
    if (!row.used) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "Google STT key not configured");
      EXPECT_EQ(layer_.calls, calls_before);  // no device was opened
      EXPECT_EQ(get_capture_status(state_), "idle");
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_TRUE(stop_meeting_capture(state_).has_value());
    // Stopping lets the task finish, and its transcript shows the request has been made; only then
    // is the last record sure to belong to this row.
    ASSERT_TRUE(wait_transcripts(++started));
    auto records = standin_->records();
    ASSERT_EQ(records.size(), started);
    EXPECT_EQ(records.back()["key"], row.used);
  }
}

// Neither the argument nor the environment offers a key, so both refusals would apply, and the
// answer tells which check runs first.
TEST_F(MeetingCaptureTest, AlreadyCapturingComesBeforeTheKeyCheck) {
  reach(CaptureStatus::Capturing);
  EXPECT_EQ(run("start", deps_, state_, ""), "Already capturing");
}

TEST_F(MeetingCaptureTest, AFailedStartLeavesTheStateAsItWas) {
  layer_.fail_with = "No default input device";
  EXPECT_EQ(run("start", deps_, state_), "No default input device");
  EXPECT_EQ(get_capture_status(state_), "idle");
  expect_invariant("idle start failure");
  // No task may be spawned for a capture whose devices failed to open.
  EXPECT_TRUE(tasks_.empty());

  layer_.fail_with.clear();
  reach(CaptureStatus::Paused);
  layer_.fail_with = "device busy";
  EXPECT_EQ(run("start", deps_, state_), "device busy");
  EXPECT_EQ(get_capture_status(state_), "paused");
  EXPECT_EQ(layer_.live(), 1);  // the paused capture kept its stream
  expect_invariant("paused start failure");
  // The one task is from reach; the failed start added none.
  EXPECT_EQ(tasks_.size(), 1u);
}

TEST_F(MeetingCaptureTest, StartWhilePausedReplacesTheCaptureAndTheOldTaskFinishesOnItsOwn) {
  testkit::LogCapture log;
  reach(CaptureStatus::Paused);
  ASSERT_EQ(run("start", deps_, state_), "null");
  EXPECT_EQ(layer_.live(), 1);
  {
    std::lock_guard lock(layer_.mutex);
    // The replaced streams were dropped without their stop flag being set.
    EXPECT_EQ(layer_.stop_flag_at_drop, std::vector<bool>{false});
  }
  // The old task has no sender left and emits its own transcript.
  ASSERT_TRUE(wait_transcripts(1));
  // The old task's late transcript must not disturb the status of the capture that replaced it.
  EXPECT_EQ(get_capture_status(state_), "capturing");
  ASSERT_EQ(run("stop", deps_, state_), "null");
  ASSERT_TRUE(wait_transcripts(2));
  EXPECT_EQ(log.matching("[meeting] capture started").size(), 2u);
}

TEST_F(MeetingCaptureTest, StopLogsOnlyWhenSomethingRanAndSetsTheStopFlagFirst) {
  testkit::LogCapture log;
  EXPECT_EQ(run("stop", deps_, state_), "null");
  EXPECT_TRUE(log.matching("[meeting]").empty());

  reach(CaptureStatus::Paused);
  EXPECT_EQ(run("stop", deps_, state_), "null");
  EXPECT_EQ(get_capture_status(state_), "idle");
  expect_invariant("stopped");
  auto lines = log.matching("[meeting] capture stopped");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[app_lib][INFO] [meeting] capture stopped"), std::string::npos);
  {
    std::lock_guard lock(layer_.mutex);
    EXPECT_EQ(layer_.stop_flag_at_drop, std::vector<bool>{true});
  }
  // Stop cleared the paused flag before the channel closed: the queued block is used.
  ASSERT_TRUE(wait_transcripts(1));
  EXPECT_EQ(transcripts()[0]["segments"].size(), 1u);
  // The key passed to start is the literal "key", so this fails if it reaches the log, and also if
  // any log line merely contains that word.
  EXPECT_EQ(log.all().find("key"), std::string::npos);
}

TEST_F(MeetingCaptureTest, StatusFollowsStartPauseResumeStop) {
  std::vector<std::string> seen;
  run("start", deps_, state_);
  seen.push_back(get_capture_status(state_));
  run("pause", deps_, state_);
  seen.push_back(get_capture_status(state_));
  run("resume", deps_, state_);
  seen.push_back(get_capture_status(state_));
  run("stop", deps_, state_);
  seen.push_back(get_capture_status(state_));
  EXPECT_EQ(seen, (std::vector<std::string>{"capturing", "paused", "capturing", "idle"}));
}

// The status is asked on the UI thread: it must not wait for a start that is
// still opening the devices (and holds the lock meanwhile).
TEST_F(MeetingCaptureTest, StatusAnswersAtOnceWhileAStartIsOpeningTheDevices) {
  // Starting from paused makes the old status differ from both "idle" and "capturing", so the
  // answer shows which state was read.
  reach(CaptureStatus::Paused);
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  // Signals that the start is inside the factory, then holds it there until released. It serves
  // one start only, as a second set_value on the promise would throw.
  deps_.start_capture = [&, inner = layer_.factory()](ChunkSender tx) {
    entered.set_value();
    released.wait();
    return inner(std::move(tx));
  };
  auto starting = std::async(std::launch::async, [&] { return start_meeting_capture(deps_, state_, "key"); });
  entered.get_future().wait();
  // Asked on another thread, since a status call that blocked here would keep the test from ever
  // reaching the release.
  auto status = std::async(std::launch::async, [&] { return get_capture_status(state_); });
  bool answered = status.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Released before any check, whatever the outcome, because both async futures wait for their
  // threads when destroyed.
  release.set_value();
  EXPECT_TRUE(answered);
  EXPECT_EQ(status.get(), "paused");  // what the start has not replaced yet
  ASSERT_TRUE(starting.get().has_value());
  EXPECT_EQ(get_capture_status(state_), "capturing");
}

TEST_F(MeetingCaptureTest, AFailureInsideTheLockPoisonsItForGood) {
  layer_.throw_inside = true;
  auto r = start_meeting_capture(deps_, state_, "key");
  ASSERT_FALSE(r.has_value());
  // The failing start reports its own error as a result, without letting the exception escape; the
  // poisoned text appears only from the next command on.
  EXPECT_NE(r.error(), kPoisonedText);
  // The layer works again from here, so the refusals below come from the poisoned state and not
  // from the factory.
  layer_.throw_inside = false;
  for (const char* cmd : {"start", "stop", "pause", "resume", "start"}) {
    EXPECT_EQ(run(cmd, deps_, state_), kPoisonedText) << cmd;
  }
  // The status query still answers when the commands are refused, with the state from before the
  // failed start.
  EXPECT_EQ(get_capture_status(state_), "idle");
  EXPECT_EQ(layer_.live(), 0);
  EXPECT_TRUE(tasks_.empty());
}
