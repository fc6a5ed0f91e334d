#include "dispatch.hpp"

#include <array>

#include "desktop/desktop.hpp"
#include "meeting/meeting_capture.hpp"
#include "shell/args.hpp"
#include "shell/runtime.hpp"

namespace orva {
namespace {

using shell::json;
using Answer = shell::Result<json>;
namespace cmd = desktop::commands;

enum class Runs { Inline, UiThread, Task };

struct Command {
  std::string_view name;
  Runs runs;
  Answer (*body)(const json& args);
};

Answer focused_text(const json&) { return json(""); }
Answer nothing(const json&) { return json(nullptr); }

constexpr std::array kCommands = {
    Command{"open_url", Runs::Inline, cmd::open_url},
    Command{"read_text_file", Runs::Inline, cmd::read_text_file},
    Command{"get_focused_text", Runs::Inline, focused_text},
    Command{"open_mic_settings", Runs::Inline, nothing},
    Command{"open_screen_recording_settings", Runs::Inline, nothing},
    Command{"get_active_window", Runs::UiThread, cmd::get_active_window},
    Command{"capture_screen", Runs::Task, cmd::capture_screen},
    Command{"speak_text", Runs::Task, cmd::speak_text},
    Command{"stop_speech", Runs::Task, cmd::stop_speech},
    Command{"request_mic_permission", Runs::Task, cmd::request_mic_permission},
    Command{"get_battery_status", Runs::Task, cmd::get_battery_status},
    Command{"get_focus_mode", Runs::Task, cmd::get_focus_mode},
    Command{"get_calendar_events", Runs::Task, cmd::get_calendar_events},
    Command{"get_reminders", Runs::Task, cmd::get_reminders},
    Command{"read_email", Runs::Task, cmd::read_email},
    Command{"get_health_data", Runs::Task, cmd::get_health_data},
    Command{"get_contacts", Runs::Task, cmd::get_contacts},
    Command{"compose_email", Runs::Task, cmd::compose_email},
    Command{"create_calendar_event", Runs::Task, cmd::create_calendar_event},
};

void answer(const shell::Resolver& resolver, Answer result) {
  if (result)
    resolver.resolve(std::move(*result));
  else
    resolver.reject(std::move(result.error()));
}

// The meeting commands act on the process's one capture record.
bool dispatch_meeting(shell::AppHandle& app, shell::Invoke& call) {
  const std::string& name = call.message.command;
  auto state = app.state<meeting::MeetingCaptureState>();
  if (name == "get_capture_status") {
    call.resolver.resolve(state ? meeting::get_capture_status(*state) : std::string("idle"));
    return true;
  }
  using Body = Answer (*)(shell::AppHandle&, meeting::MeetingCaptureState&, const json&);
  Body body = nullptr;
  if (name == "start_meeting_capture") {
    body = [](shell::AppHandle& app, meeting::MeetingCaptureState& st, const json& args) -> Answer {
      auto key = shell::read_text(args, "start_meeting_capture", "googleSttKey");
      if (!key) return std::unexpected(key.error());
      meeting::Deps deps;
      deps.emit = [app](std::string event, json payload) { return app.emit(event, std::move(payload)); };
      deps.spawn = [](std::function<void()> task) { shell::runtime().spawn(std::move(task)); };
      return meeting::start_meeting_capture(deps, st, *key);
    };
  } else if (name == "stop_meeting_capture") {
    body = [](shell::AppHandle&, meeting::MeetingCaptureState& st, const json&) {
      return meeting::stop_meeting_capture(st);
    };
  } else if (name == "pause_meeting_capture") {
    body = [](shell::AppHandle&, meeting::MeetingCaptureState& st, const json&) {
      return meeting::pause_meeting_capture(st);
    };
  } else if (name == "resume_meeting_capture") {
    body = [](shell::AppHandle&, meeting::MeetingCaptureState& st, const json&) {
      return meeting::resume_meeting_capture(st);
    };
  } else {
    return false;
  }
  shell::runtime().spawn([app, state, body, args = call.message.args, resolver = call.resolver]() mutable {
    if (!state) return resolver.reject("meeting capture state is not registered");
    answer(resolver, body(app, *state, args));
  });
  return true;
}

}  // namespace

bool dispatch_command(shell::AppHandle& app, shell::Invoke& call) {
  const std::string& name = call.message.command;
  if (dispatch_meeting(app, call)) return true;
  for (const auto& c : kCommands) {
    if (c.name != name) continue;  // whole-name, byte-for-byte
    if (c.runs == Runs::Task) {
      shell::runtime().spawn(
          [body = c.body, args = call.message.args, resolver = call.resolver] { answer(resolver, body(args)); });
    } else {
      answer(call.resolver, c.body(call.message.args));
    }
    return true;
  }
  return false;
}

}  // namespace orva
