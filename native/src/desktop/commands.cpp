// The page's desktop commands over their JSON arguments. Arguments are read in
// the order the page's contract lists them; the first failure answers.
#include "desktop.hpp"
#include "shell/args.hpp"

namespace orva::desktop::commands {
using shell::json;

Answer open_url(const json& a) {
  plugin_args::Reader args(a, "open_url");
  auto url = args.text("url");
  if (!args.ok()) return shell::fail(args.error());
  if (!desktop::openable_address(*url)) return shell::fail(kOpenUrlRefused);
  desktop::open_url(*url);
  return json(nullptr);
}

Answer read_text_file(const json& a) {
  plugin_args::Reader args(a, "read_text_file");
  auto path = args.text("path");
  if (!args.ok()) return shell::fail(args.error());
  auto text = desktop::read_text_file(*path);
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

Answer speak_text(const json& a) {
  plugin_args::Reader args(a, "speak_text");
  auto text = args.text("text");
  if (!args.ok()) return shell::fail(args.error());
  (void)text;  // nothing speaks on this platform
  return json(nullptr);
}

Answer stop_speech(const json&) { return json(nullptr); }
Answer request_mic_permission(const json&) { return json(true); }

Answer get_calendar_events(const json& a) {
  plugin_args::Reader args(a, "get_calendar_events");
  auto days = args.u32("days");
  if (!args.ok()) return shell::fail(args.error());
  (void)days;
  return json("[]");
}

Answer get_reminders(const json&) { return json("[]"); }

Answer read_email(const json& a) {
  plugin_args::Reader args(a, "read_email");
  auto count = args.u32("count");
  if (!args.ok()) return shell::fail(args.error());
  (void)count;
  return json("[]");
}

Answer get_health_data(const json&) { return json(health_data_text()); }

Answer get_contacts(const json& a) {
  plugin_args::Reader args(a, "get_contacts");
  auto query = args.text("query");
  if (!args.ok()) return shell::fail(args.error());
  (void)query;
  return json("[]");
}

Answer compose_email(const json& a) {
  plugin_args::Reader args(a, "compose_email");
  auto to = args.text("to");
  auto subject = args.text("subject");
  auto body = args.text("body");
  if (!args.ok()) return shell::fail(args.error());
  if (auto started = desktop::compose_email(*to, *subject, *body); !started) return shell::fail(started.error());
  return json(nullptr);
}

Answer create_calendar_event(const json& a) {
  plugin_args::Reader args(a, "create_calendar_event");
  auto title = args.text("title");
  auto start_ms = args.i64("startMs");
  auto end_ms = args.i64("endMs");
  auto notes = args.text("notes");
  if (!args.ok()) return shell::fail(args.error());
  (void)title, (void)start_ms, (void)end_ms, (void)notes;
  return shell::fail("Calendar write not implemented on this platform");
}

}  // namespace orva::desktop::commands
