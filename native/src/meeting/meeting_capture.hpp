#pragma once
// The meeting capture record and the five commands that start, stop, pause,
// resume and query it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio_capture/capture.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "stt/client.hpp"
#include "stt/pipeline.hpp"

namespace orva::meeting {

inline constexpr const char* kLogTarget = "app_lib";
inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";

enum class CaptureStatus : std::uint8_t { Idle = 0, Capturing = 1, Paused = 2 };

// Kept only to be released: dropping it detaches the task, never cancels it.
struct TaskHandle {
  std::shared_ptr<std::atomic<bool>> finished;
};

struct MeetingCaptureInner {
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  std::optional<audio_capture::ChunkSender> sender;
  std::optional<audio_capture::PlatformStreamHandle> stream;
  std::optional<TaskHandle> task;
  CaptureStatus status = CaptureStatus::Idle;
};

// One blocking mutex around the record. A command that fails unexpectedly
// while holding it poisons it for the life of the process.
class MeetingCaptureState {
 public:
  MeetingCaptureState() = default;
  MeetingCaptureState(const MeetingCaptureState&) = delete;
  MeetingCaptureState& operator=(const MeetingCaptureState&) = delete;

  // Runs `fn` under the lock: the lock text when poisoned; an exception
  // escaping `fn` poisons the lock and fails this call.
  shell::Result<shell::json> locked(const std::function<shell::Result<shell::json>(MeetingCaptureInner&)>& fn);
  // Read-only look under the lock; false when poisoned.
  bool inspect(const std::function<void(const MeetingCaptureInner&)>& fn);
  // The status as the last command left it, read without the lock (a start
  // holds it while the devices open); Idle once poisoned.
  CaptureStatus published_status() const;

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  MeetingCaptureInner inner_;
  std::atomic<CaptureStatus> published_{CaptureStatus::Idle};
};

using CaptureFactory = std::function<shell::Result<audio_capture::PlatformStreamHandle>(audio_capture::ChunkSender)>;
using TaskSpawner = std::function<void(std::function<void()>)>;

struct Deps {
  stt::EventEmitter emit;                                       // AppHandle::emit in the program
  TaskSpawner spawn;                                            // shell::runtime().spawn in the program
  CaptureFactory start_capture = audio_capture::start_capture;  // a fake layer in state tests
  stt::SttEndpoint endpoint = stt::default_endpoint();
};

shell::Result<shell::json> start_meeting_capture(const Deps& deps, MeetingCaptureState& state,
                                                 const std::string& google_stt_key);
shell::Result<shell::json> stop_meeting_capture(MeetingCaptureState& state);
shell::Result<shell::json> pause_meeting_capture(MeetingCaptureState& state);
shell::Result<shell::json> resume_meeting_capture(MeetingCaptureState& state);
// "idle", "capturing" or "paused"; "idle" when the lock is poisoned. Never
// waits for a command in progress: it answers the status from before it.
std::string get_capture_status(MeetingCaptureState& state);

}  // namespace orva::meeting
