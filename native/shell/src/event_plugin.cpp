// The "event" plug-in: reads the page's listen, unlisten and emit calls and hands them to the event bus.
#include <fmt/format.h>

#include "app_state.hpp"
#include "shell/args.hpp"
#include "shell/plugin.hpp"

namespace shell {

namespace {

constexpr std::string_view kBadEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

Result<std::string> read_event_name(const json& args, std::string_view command) {
  auto name = read_text(args, command, "event");
  if (!name) return name;
  if (!valid_event_name(*name)) return fail(std::string(kBadEventName));
  return name;
}

// `target` of listen: absent or null for the calling window, {"kind": "AnyLabel", "label": text}
// for a label, any other kind for every window.
Result<std::optional<std::string>> read_listen_target(const json& args, std::string_view command) {
  auto it = args.find("target");
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_object()) return fail(invalid_args(command, "target", invalid_type(*it, "a target record")));
  auto kind = read_text(*it, command, "kind");
  if (!kind) return fail(invalid_args(command, "target", kind.error()));
  if (*kind != "AnyLabel") return std::optional<std::string>{};
  auto label = read_text(*it, command, "label");
  if (!label) return fail(invalid_args(command, "target", label.error()));
  return std::optional<std::string>{std::move(*label)};
}

// `target` of emit_to: a label, or a record holding one.
Result<std::string> read_emit_target(const json& args, std::string_view command) {
  auto it = args.find("target");
  if (it != args.end() && it->is_string()) return it->get<std::string>();
  if (it != args.end() && it->is_object()) {
    auto label = read_text(*it, command, "label");
    if (!label) return fail(invalid_args(command, "target", label.error()));
    return label;
  }
  if (it == args.end())
    return fail(invalid_args(command, "target", fmt::format("command {} missing required key target", command)));
  return fail(invalid_args(command, "target", invalid_type(*it, "a label or a target record")));
}

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  bool on_invoke(AppHandle& app, Invoke& call) override {
    auto pc = parse_plugin_command(call.message.command);
    if (!pc) return false;
    const std::string& cmd = pc->command;
    const auto& args = call.message.args;
    const auto& r = call.resolver;
    if (cmd == "listen") {
      auto name = read_event_name(args, cmd);
      if (!name) return r.reject(name.error()), true;
      auto handler = read_u64(args, cmd, "handler");
      if (!handler) return r.reject(handler.error()), true;
      auto target = read_listen_target(args, cmd);
      if (!target) return r.reject(target.error()), true;
      r.resolve(app.raw()->events.listen_page(std::move(*name), call.message.window, *handler, std::move(*target)));
      return true;
    }
    if (cmd == "unlisten") {
      auto name = read_event_name(args, cmd);
      if (!name) return r.reject(name.error()), true;
      auto id = read_u64(args, cmd, "eventId");
      if (!id) return r.reject(id.error()), true;
      app.raw()->events.unlisten_page(*name, *id);
      r.resolve(nullptr);
      return true;
    }
    if (cmd == "emit" || cmd == "emit_to") {
      auto name = read_event_name(args, cmd);
      if (!name) return r.reject(name.error()), true;
      json payload = args.contains("payload") ? args["payload"] : json(nullptr);
      Status ok;
      if (cmd == "emit") {
        ok = app.emit(*name, payload);
      } else {
        auto label = read_emit_target(args, cmd);
        if (!label) return r.reject(label.error()), true;
        ok = app.emit_to(*label, *name, payload);
      }
      if (ok)
        r.resolve(nullptr);
      else
        r.reject(ok.error());
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell
