#include "log_plugin.hpp"

#include "shell/app.hpp"

namespace shell::plugins {

namespace {
// A page's line is cut past this, with a note of how much went: the page cannot fill the log with one.
constexpr std::size_t kMaxPageLine = 4096;
}  // namespace

Status LogPlugin::initialize(AppHandle& app, const json&) {
  log::Options o;
  o.max_level = max_level_;
  o.to_stdout = true;
  o.file = app.paths().app_log_dir / (app.context().config.product_name + ".log");
  o.max_file_bytes = 40000;
  log::configure(o);
  return {};
}

std::optional<Command> LogPlugin::command(std::string_view command) {
  static constexpr Handler<LogPlugin> commands[] = {
      {"log", Runs::off_ui_thread,
       [](LogPlugin&, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         // Both keys may be left out: a line at the info level, or an empty line.
         auto level = args.has("level") ? args.i64("level") : std::optional<std::int64_t>(3);
         auto message = args.optional_text("message");
         if (!args.ok()) return call.resolver.reject(args.error());
         auto lvl = *level <= 1   ? log::Level::Trace
                    : *level == 2 ? log::Level::Debug
                    : *level == 3 ? log::Level::Info
                    : *level == 4 ? log::Level::Warn
                                  : log::Level::Error;
         log::write(lvl, "webview", message ? log::cut(*message, kMaxPageLine) : std::string());
         call.resolver.resolve(nullptr);
       }},
  };
  return find_handler(commands, *this, command);
}

}  // namespace shell::plugins
