#include "log_plugin.hpp"

#include "shell/app.hpp"

namespace shell::plugins {

Status LogPlugin::initialize(AppHandle& app, const json&) {
  log::Options o;
  o.max_level = max_level_;
  o.to_stdout = true;
  o.file = app.paths().app_log_dir / (app.context().config.product_name + ".log");
  o.max_file_bytes = 40000;
  log::configure(o);
  return {};
}

bool LogPlugin::on_invoke(AppHandle&, Invoke& call) {
  if (call.message.command != "plugin:log|log") return false;
  const auto& a = call.message.args;
  int level = a.value("level", 3);
  auto lvl = level <= 1   ? log::Level::Trace
             : level == 2 ? log::Level::Debug
             : level == 3 ? log::Level::Info
             : level == 4 ? log::Level::Warn
                          : log::Level::Error;
  log::write(lvl, "webview", a.value("message", ""));
  call.resolver.resolve(nullptr);
  return true;
}

}  // namespace shell::plugins
