// The "event" plug-in: reads the page's listen, unlisten and emit calls and hands them to the event bus.

#include "app_state.hpp"
#include "shell/args.hpp"
#include "shell/plugin.hpp"

namespace shell {

namespace {

constexpr std::string_view kBadEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// A failure is left in `args` and the result is empty. Callers must check args.ok() before they
// dereference the name.
std::optional<std::string> read_event_name(plugin_args::Reader& args) {
  auto name = args.text("event");
  if (name && !valid_event_name(*name)) {
    args.fail_with(std::string(kBadEventName));
    return std::nullopt;
  }
  return name;
}

// A label out of a target record; its failure is told under `target`.
std::optional<std::string> record_label(plugin_args::Reader& args, const json& record, std::string_view key) {
  // A second reader over the record alone, under the same command name. Its error stays in `inner`
  // unless it is copied to `args`, and the caller's ok() would then still be true.
  plugin_args::Reader inner(record, args.command());
  auto text = inner.text(key);
  if (!inner.ok()) args.fail("target", inner.error());
  return text;
}

// `target` of listen: absent or null for the calling window, {"kind": "AnyLabel", "label": text}
// for a label, any other kind for every window.
std::optional<std::string> read_listen_target(plugin_args::Reader& args) {
  if (!args.has("target")) return std::nullopt;
  const json& target = *args.find("target");
  if (!target.is_object()) {
    args.fail("target", invalid_type(target, "a target record"));
    return std::nullopt;
  }
  auto kind = record_label(args, target, "kind");
  // Empty has two meanings here: an unreadable kind has already left its failure in `args`, while
  // a kind other than "AnyLabel" is no failure and lets the listen go on.
  if (!kind || *kind != "AnyLabel") return std::nullopt;
  return record_label(args, target, "label");
}

// `target` of emit_to: a label, or a record holding one.
std::optional<std::string> read_emit_target(plugin_args::Reader& args) {
  const json* target = args.required("target");
  if (!target) return std::nullopt;
  if (target->is_string()) return target->get<std::string>();
  // The record's kind is not looked at: "main" and {"kind": "AnyLabel", "label": "main"} give the
  // same label.
  if (target->is_object()) return record_label(args, *target, "label");
  args.fail("target", invalid_type(*target, "a label or a target record"));
  return std::nullopt;
}

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  std::optional<Command> command(std::string_view command) override {
    // The lambdas capture nothing, so the table can be constexpr and shared by all calls; what a
    // handler needs reaches it through its parameters.
    static constexpr Handler<EventPlugin> commands[] = {
        {"listen", Runs::off_ui_thread,
         [](EventPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto name = read_event_name(args);
           auto handler = args.u64("handler");
           auto target = read_listen_target(args);
           // All arguments are read first and checked once. Past this line `name` and `handler`
           // hold values, but `target` may still be empty, so it is passed on as an optional.
           if (!args.ok()) return call.resolver.reject(args.error());
           // The page is answered with what listen_page returns. The window and document come from
           // the message itself, not from arguments the page could fill in.
           call.resolver.resolve(app.raw()->events.listen_page(std::move(*name), call.message.window, *handler,
                                                               std::move(target), call.message.document));
         }},
        {"unlisten", Runs::off_ui_thread,
         [](EventPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto name = read_event_name(args);
           auto id = args.u64("eventId");
           if (!args.ok()) return call.resolver.reject(args.error());
           app.raw()->events.unlisten_page(*name, *id);
           call.resolver.resolve(nullptr);
         }},
        {"emit", Runs::off_ui_thread,
         [](EventPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto name = read_event_name(args);
           if (!args.ok()) return call.resolver.reject(args.error());
           // app.emit gives a result of its own, which `answer` passes on, so a failure after the
           // arguments were read can still reach the page.
           call.resolver.answer(app.emit(*name, args.any("payload")));
         }},
        {"emit_to", Runs::off_ui_thread,
         [](EventPlugin&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto name = read_event_name(args);
           auto payload = args.any("payload");
           auto label = read_emit_target(args);
           // Unlike listen, emit_to needs its target: read_emit_target records a failure whenever
           // it finds no label, so `*label` is only reached when there is one.
           if (!args.ok()) return call.resolver.reject(args.error());
           call.resolver.answer(app.emit_to(*label, *name, std::move(payload)));
         }},
    };
    return find_handler(commands, *this, command);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell
