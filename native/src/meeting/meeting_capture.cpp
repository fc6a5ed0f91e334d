#include "meeting/meeting_capture.hpp"

#include <glib.h>

#include <cstdlib>
#include <string_view>

#include "shell/log.hpp"

namespace orva::meeting {

namespace {

std::optional<std::string> speech_key(const std::string& argument) {
  if (!argument.empty()) return argument;
  const char* env = std::getenv("GOOGLE_STT_KEY");
  if (env && *env && g_utf8_validate(env, -1, nullptr)) return std::string(env);
  return std::nullopt;
}

}  // namespace

shell::Result<shell::json> MeetingCaptureState::locked(
    const std::function<shell::Result<shell::json>(MeetingCaptureInner&)>& fn) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return shell::fail(kPoisonedText);
  try {
    auto result = fn(inner_);
    published_.store(inner_.status, std::memory_order_release);
    return result;
  } catch (const std::exception& e) {
    poisoned_ = true;
    published_.store(CaptureStatus::Idle, std::memory_order_release);
    return shell::fail(std::string("internal error: ") + e.what());
  } catch (...) {
    poisoned_ = true;
    published_.store(CaptureStatus::Idle, std::memory_order_release);
    return shell::fail("internal error");
  }
}

CaptureStatus MeetingCaptureState::published_status() const { return published_.load(std::memory_order_acquire); }

bool MeetingCaptureState::inspect(const std::function<void(const MeetingCaptureInner&)>& fn) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  fn(inner_);
  return true;
}

shell::Result<shell::json> start_meeting_capture(const Deps& deps, MeetingCaptureState& state,
                                                 const std::string& google_stt_key) {
  return state.locked([&](MeetingCaptureInner& in) -> shell::Result<shell::json> {
    // A paused capture is not refused: this start replaces it.
    if (in.status == CaptureStatus::Capturing) return shell::fail("Already capturing");
    auto key = speech_key(google_stt_key);
    if (!key) return shell::fail("Google STT key not configured");

    auto [sender, receiver] = channel::bounded<audio_capture::AudioChunk>(audio_capture::kChannelSlots);
    auto stream = deps.start_capture(sender);
    if (!stream) return shell::fail(stream.error());  // the new channel goes with this scope

    auto paused = std::make_shared<std::atomic<bool>>(false);
    TaskHandle task{std::make_shared<std::atomic<bool>>(false)};
    // std::function wants a copyable callable; the receiver itself is move-only.
    auto rx = std::make_shared<audio_capture::ChunkReceiver>(std::move(receiver));
    deps.spawn([emit = deps.emit, rx, key = std::move(*key), paused, endpoint = deps.endpoint,
                finished = task.finished]() mutable {
      stt::run_stt_pipeline(std::move(emit), std::move(*rx), std::move(key), std::move(paused), std::move(endpoint));
      finished->store(true);
    });
    in.status = CaptureStatus::Capturing;

    // Each old part is released as it is replaced: the old sender, then the
    // old streams (stop flag left as it is), then the old task's handle.
    in.sender.reset();
    in.sender.emplace(std::move(sender));
    in.stream.reset();
    in.stream.emplace(std::move(*stream));
    in.task.reset();
    in.task.emplace(std::move(task));
    in.paused = std::move(paused);

    shell::log::info(kLogTarget, "[meeting] capture started");
    return nullptr;
  });
}

shell::Result<shell::json> stop_meeting_capture(MeetingCaptureState& state) {
  return state.locked([&](MeetingCaptureInner& in) -> shell::Result<shell::json> {
    if (in.status == CaptureStatus::Idle) return nullptr;
    if (in.stream) {
      in.stream->stop_flag->store(true, std::memory_order_release);
      in.stream.reset();  // the streams stop; their callbacks and senders go
    }
    // Cleared before the channel closes, so what is still queued is used.
    in.paused->store(false, std::memory_order_release);
    in.sender.reset();  // last sender: the task transcribes the rest and ends
    in.task.reset();
    in.status = CaptureStatus::Idle;
    shell::log::info(kLogTarget, "[meeting] capture stopped");
    return nullptr;
  });
}

shell::Result<shell::json> pause_meeting_capture(MeetingCaptureState& state) {
  return state.locked([&](MeetingCaptureInner& in) -> shell::Result<shell::json> {
    if (in.status != CaptureStatus::Capturing) return shell::fail("Not currently capturing");
    in.paused->store(true, std::memory_order_release);
    in.status = CaptureStatus::Paused;
    return nullptr;
  });
}

shell::Result<shell::json> resume_meeting_capture(MeetingCaptureState& state) {
  return state.locked([&](MeetingCaptureInner& in) -> shell::Result<shell::json> {
    if (in.status != CaptureStatus::Paused) return shell::fail("Not currently paused");
    in.paused->store(false, std::memory_order_release);
    in.status = CaptureStatus::Capturing;
    return nullptr;
  });
}

std::string get_capture_status(MeetingCaptureState& state) {
  switch (state.published_status()) {
    case CaptureStatus::Capturing: return "capturing";
    case CaptureStatus::Paused: return "paused";
    case CaptureStatus::Idle: break;
  }
  return "idle";
}

}  // namespace orva::meeting
