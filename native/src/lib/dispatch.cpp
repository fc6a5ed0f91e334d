/*
 * Maps the name of a command to the native function that answers it, and adapts functions of
 * different shapes to the one the table takes. dispatch_command finds the row; the row's handler
 * passes the call's arguments to a body and gives the body's result to the call's resolver. Some
 * bodies need only the arguments, some give a fixed answer, and the meeting ones work on a capture
 * state fetched from the app at each call.
 */
#include "dispatch.hpp"

#include "desktop/desktop.hpp"
#include "meeting/meeting_capture.hpp"
#include "shell/args.hpp"
#include "shell/plugin.hpp"
#include "shell/runtime.hpp"

namespace orva {
namespace {

using shell::json;
using Answer = shell::Result<json>;
namespace cmd = desktop::commands;

using shell::Runs;

// The table's own type: the commands keep no state, so the one value stands for them all.
struct OwnCommands {};
using Body = Answer (*)(shell::AppHandle& app, const json& args);

// A body that answers from its arguments.
template <Body F>
void answer(OwnCommands&, shell::AppHandle& app, shell::Invoke& call, plugin_args::Reader&) {
  // The result goes to the resolver whole, value or error alike, so bodies just return and never
  // deal with the resolver. The unnamed reader is there only because the table's handler type has
  // it.
  call.resolver.answer(F(app, call.message.args));
}

// Drops the app handle so that a function of the arguments alone fits Body. With F as a template
// argument, each use is a function of its own whose address can stand in the constexpr table.
template <Answer (*F)(const json&)>
Answer plain(shell::AppHandle&, const json& args) {
  return F(args);
}

// Fixed answers whatever the arguments hold: an empty JSON string here, null in the next one.
Answer focused_text(shell::AppHandle&, const json&) { return json(""); }
Answer nothing(shell::AppHandle&, const json&) { return json(nullptr); }

// The meeting commands act on the process's one capture record.
using MeetingBody = Answer (*)(shell::AppHandle& app, meeting::MeetingCaptureState& state, const json& args);
// Turns a body that needs the capture state into a plain Body. A missing state is answered as an
// error before F runs, so F can rely on its reference.
template <MeetingBody F>
Answer on_meeting(shell::AppHandle& app, const json& args) {
  auto state = app.state<meeting::MeetingCaptureState>();
  if (!state) return shell::fail("meeting capture state is not registered");
  return F(app, *state, args);
}

// Does not go through on_meeting, because a missing state is no error here: it counts as "idle".
Answer capture_status(shell::AppHandle& app, const json&) {
  auto state = app.state<meeting::MeetingCaptureState>();
  return json(state ? meeting::get_capture_status(*state) : std::string("idle"));
}

Answer start_capture(shell::AppHandle& app, meeting::MeetingCaptureState& state, const json& a) {
  plugin_args::Reader args(a, "start_meeting_capture");
  auto key = args.text("googleSttKey");
  // The key may be dereferenced only after this check; a missing or wrongly typed one ends the
  // call before any capture starts.
  if (!args.ok()) return shell::fail(args.error());
  meeting::Deps deps;
  // The handle is captured by value, so the callback stays usable after this call has returned.
  deps.emit = [app](std::string event, json payload) { return app.emit(event, std::move(payload)); };
  deps.spawn = [](std::function<void()> task) { shell::runtime().spawn(std::move(task)); };
  return meeting::start_meeting_capture(deps, state, *key);
}

// The innermost adapter, for functions that need nothing but the state. Stopping a capture goes
// from answer to on_meeting, which finds the state, then to on_state, which drops the other
// arguments, and last to stop_meeting_capture.
template <Answer (*F)(meeting::MeetingCaptureState&)>
Answer on_state(shell::AppHandle&, meeting::MeetingCaptureState& state, const json&) {
  return F(state);
}

// None of them touches GTK or WebKit: every one runs off the UI thread.
constexpr shell::Handler<OwnCommands> kCommands[] = {
    {"open_url", Runs::off_ui_thread, answer<plain<cmd::open_url>>},
    {"read_text_file", Runs::off_ui_thread, answer<plain<cmd::read_text_file>>},
    {"get_focused_text", Runs::off_ui_thread, answer<focused_text>},
    {"open_mic_settings", Runs::off_ui_thread, answer<nothing>},
    {"open_screen_recording_settings", Runs::off_ui_thread, answer<nothing>},
    {"get_capture_status", Runs::off_ui_thread, answer<capture_status>},
    {"get_active_window", Runs::off_ui_thread, answer<plain<cmd::get_active_window>>},
    {"capture_screen", Runs::off_ui_thread, answer<plain<cmd::capture_screen>>},
    {"speak_text", Runs::off_ui_thread, answer<plain<cmd::speak_text>>},
    {"stop_speech", Runs::off_ui_thread, answer<plain<cmd::stop_speech>>},
    {"request_mic_permission", Runs::off_ui_thread, answer<plain<cmd::request_mic_permission>>},
    {"get_battery_status", Runs::off_ui_thread, answer<plain<cmd::get_battery_status>>},
    {"get_focus_mode", Runs::off_ui_thread, answer<plain<cmd::get_focus_mode>>},
    {"get_calendar_events", Runs::off_ui_thread, answer<plain<cmd::get_calendar_events>>},
    {"get_reminders", Runs::off_ui_thread, answer<plain<cmd::get_reminders>>},
    {"read_email", Runs::off_ui_thread, answer<plain<cmd::read_email>>},
    {"get_health_data", Runs::off_ui_thread, answer<plain<cmd::get_health_data>>},
    {"get_contacts", Runs::off_ui_thread, answer<plain<cmd::get_contacts>>},
    {"compose_email", Runs::off_ui_thread, answer<plain<cmd::compose_email>>},
    {"create_calendar_event", Runs::off_ui_thread, answer<plain<cmd::create_calendar_event>>},
    {"start_meeting_capture", Runs::off_ui_thread, answer<on_meeting<start_capture>>},
    {"stop_meeting_capture", Runs::off_ui_thread, answer<on_meeting<on_state<meeting::stop_meeting_capture>>>},
    {"pause_meeting_capture", Runs::off_ui_thread, answer<on_meeting<on_state<meeting::pause_meeting_capture>>>},
    {"resume_meeting_capture", Runs::off_ui_thread, answer<on_meeting<on_state<meeting::resume_meeting_capture>>>},
};

}  // namespace

std::optional<shell::Command> dispatch_command(std::string_view name) {
  // Static because find_handler is given this object for a command that the caller runs after this
  // function has returned; a plain local would be gone by then.
  static OwnCommands commands;
  return shell::find_handler(kCommands, commands, name);  // whole-name, byte-for-byte
}

}  // namespace orva
