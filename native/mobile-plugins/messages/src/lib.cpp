/*
 * Builds the messages plug-in, whose one command checks its arguments and answers null without
 * composing anything.
 */
#include "device_plugin.hpp"
#include "mobile/messages.hpp"
#include "shell/args.hpp"

namespace messages {
namespace {

using shell::json;

shell::Result<json> open_message_compose(shell::AppHandle&, const json& args) {
  plugin_args::Reader r(args, "open_message_compose");
  r.text("to");
  // The body may be absent or null, but a value of another type, such as 5, is an error.
  r.optional_text("body");
  if (!r.ok()) return shell::fail(r.error());
  return nullptr;
}

}  // namespace

std::unique_ptr<shell::Plugin> init() {
  return std::make_unique<device_plugin::DevicePlugin>(
      "messages", device_plugin::Commands{{"open_message_compose", open_message_compose}});
}

}  // namespace messages
