// The page's desktop commands over their JSON arguments. Arguments are read in
// the order the page's contract lists them; the first failure answers.
#include "desktop.hpp"
#include "shell/args.hpp"

namespace orva::desktop::commands {
namespace {

using shell::json;

// Unwraps a reader's result or returns its error from the enclosing command.
#define READ(var, expr)                                    \
  auto var##_read = (expr);                                \
  if (!var##_read) return shell::fail(var##_read.error()); \
  auto var = std::move(*var##_read)

}  // namespace

Answer open_url(const json& args) {
  READ(url, shell::read_text(args, "open_url", "url"));
  desktop::open_url(url);
  return json(nullptr);
}

Answer read_text_file(const json& args) {
  READ(path, shell::read_text(args, "read_text_file", "path"));
  auto text = desktop::read_text_file(path);
  if (!text) return shell::fail(text.error());
  return json(std::move(*text));
}

Answer get_active_window(const json&) {
  auto [app, title] = active_window();
  return json::array({app, title});
}

Answer capture_screen(const json&) {
  auto png = desktop::capture_screen();
  if (!png) return shell::fail(png.error());
  return json(std::move(*png));
}

Answer get_battery_status(const json&) { return json(battery_status_text()); }
Answer get_focus_mode(const json&) { return json(focus_mode_text()); }

Answer speak_text(const json& args) {
  READ(text, shell::read_text(args, "speak_text", "text"));
  (void)text;  // nothing speaks on this platform
  return json(nullptr);
}

Answer stop_speech(const json&) { return json(nullptr); }
Answer request_mic_permission(const json&) { return json(true); }

Answer get_calendar_events(const json& args) {
  READ(days, shell::read_u32(args, "get_calendar_events", "days"));
  (void)days;
  return json("[]");
}

Answer get_reminders(const json&) { return json("[]"); }

Answer read_email(const json& args) {
  READ(count, shell::read_u32(args, "read_email", "count"));
  (void)count;
  return json("[]");
}

Answer get_health_data(const json&) { return json(health_data_text()); }

Answer get_contacts(const json& args) {
  READ(query, shell::read_text(args, "get_contacts", "query"));
  (void)query;
  return json("[]");
}

Answer compose_email(const json& args) {
  READ(to, shell::read_text(args, "compose_email", "to"));
  READ(subject, shell::read_text(args, "compose_email", "subject"));
  READ(body, shell::read_text(args, "compose_email", "body"));
  if (auto started = desktop::compose_email(to, subject, body); !started) return shell::fail(started.error());
  return json(nullptr);
}

Answer create_calendar_event(const json& args) {
  READ(title, shell::read_text(args, "create_calendar_event", "title"));
  READ(start_ms, shell::read_i64(args, "create_calendar_event", "startMs"));
  READ(end_ms, shell::read_i64(args, "create_calendar_event", "endMs"));
  READ(notes, shell::read_text(args, "create_calendar_event", "notes"));
  (void)title, (void)start_ms, (void)end_ms, (void)notes;
  return shell::fail("Calendar write not implemented on this platform");
}

#undef READ

}  // namespace orva::desktop::commands
