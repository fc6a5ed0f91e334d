#include "dispatch.hpp"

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
  Answer (*body)(shell::AppHandle& app, const json& args);
};

template <Answer (*F)(const json&)>
Answer plain(shell::AppHandle&, const json& args) {
  return F(args);
}

Answer focused_text(shell::AppHandle&, const json&) { return json(""); }
Answer nothing(shell::AppHandle&, const json&) { return json(nullptr); }

// The meeting commands act on the process's one capture record.
using MeetingBody = Answer (*)(shell::AppHandle& app, meeting::MeetingCaptureState& state, const json& args);
template <MeetingBody F>
Answer on_meeting(shell::AppHandle& app, const json& args) {
  auto state = app.state<meeting::MeetingCaptureState>();
  if (!state) return shell::fail("meeting capture state is not registered");
  return F(app, *state, args);
}

Answer capture_status(shell::AppHandle& app, const json&) {
  auto state = app.state<meeting::MeetingCaptureState>();
  return json(state ? meeting::get_capture_status(*state) : std::string("idle"));
}

Answer start_capture(shell::AppHandle& app, meeting::MeetingCaptureState& state, const json& a) {
  plugin_args::Reader args(a, "start_meeting_capture");
  auto key = args.text("googleSttKey");
  if (!args.ok()) return shell::fail(args.error());
  meeting::Deps deps;
  deps.emit = [app](std::string event, json payload) { return app.emit(event, std::move(payload)); };
  deps.spawn = [](std::function<void()> task) { shell::runtime().spawn(std::move(task)); };
  return meeting::start_meeting_capture(deps, state, *key);
}

template <Answer (*F)(meeting::MeetingCaptureState&)>
Answer on_state(shell::AppHandle&, meeting::MeetingCaptureState& state, const json&) {
  return F(state);
}

constexpr Command kCommands[] = {
    {"open_url", Runs::Inline, plain<cmd::open_url>},
    {"read_text_file", Runs::Inline, plain<cmd::read_text_file>},
    {"get_focused_text", Runs::Inline, focused_text},
    {"open_mic_settings", Runs::Inline, nothing},
    {"open_screen_recording_settings", Runs::Inline, nothing},
    {"get_capture_status", Runs::Inline, capture_status},
    {"get_active_window", Runs::UiThread, plain<cmd::get_active_window>},
    {"capture_screen", Runs::Task, plain<cmd::capture_screen>},
    {"speak_text", Runs::Task, plain<cmd::speak_text>},
    {"stop_speech", Runs::Task, plain<cmd::stop_speech>},
    {"request_mic_permission", Runs::Task, plain<cmd::request_mic_permission>},
    {"get_battery_status", Runs::Task, plain<cmd::get_battery_status>},
    {"get_focus_mode", Runs::Task, plain<cmd::get_focus_mode>},
    {"get_calendar_events", Runs::Task, plain<cmd::get_calendar_events>},
    {"get_reminders", Runs::Task, plain<cmd::get_reminders>},
    {"read_email", Runs::Task, plain<cmd::read_email>},
    {"get_health_data", Runs::Task, plain<cmd::get_health_data>},
    {"get_contacts", Runs::Task, plain<cmd::get_contacts>},
    {"compose_email", Runs::Task, plain<cmd::compose_email>},
    {"create_calendar_event", Runs::Task, plain<cmd::create_calendar_event>},
    {"start_meeting_capture", Runs::Task, on_meeting<start_capture>},
    {"stop_meeting_capture", Runs::Task, on_meeting<on_state<meeting::stop_meeting_capture>>},
    {"pause_meeting_capture", Runs::Task, on_meeting<on_state<meeting::pause_meeting_capture>>},
    {"resume_meeting_capture", Runs::Task, on_meeting<on_state<meeting::resume_meeting_capture>>},
};

}  // namespace

bool dispatch_command(shell::AppHandle& app, shell::Invoke& call) {
  const std::string& name = call.message.command;
  for (const auto& c : kCommands) {
    if (c.name != name) continue;  // whole-name, byte-for-byte
    if (c.runs == Runs::Task) {
      shell::runtime().spawn([app, body = c.body, args = std::move(call.message.args),
                              resolver = call.resolver]() mutable { resolver.answer(body(app, args)); });
    } else {
      call.resolver.answer(c.body(app, call.message.args));
    }
    return true;
  }
  return false;
}

}  // namespace orva
