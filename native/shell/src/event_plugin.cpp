// The "event" plug-in: page listeners, page emits, and delivery to pages.
#include <fmt/format.h>

#include "app_state.hpp"
#include "shell/plugin.hpp"
#include "window_impl.hpp"

namespace shell {

void deliver_event_to_pages(AppState& st, const std::string& only_window, const Event& event, bool broadcast) {
  // Group the calls per window: one script evaluation per window and event.
  std::map<std::string, std::string> scripts;
  {
    std::lock_guard lock(st.mutex);
    std::string payload;
    for (const auto& l : st.page_listeners) {
      if (l.event != event.name) continue;
      if (!broadcast) {
        bool to_window = l.window == only_window && !l.target_label;
        bool to_label = l.target_label && *l.target_label == only_window;
        if (!to_window && !to_label) continue;
      }
      if (payload.empty()) payload = event.payload.dump(-1, ' ', false, json::error_handler_t::replace);
      scripts[l.window] += fmt::format("s.__cb({},{{\"event\":{},\"id\":{},\"payload\":{}}});", l.callback,
                                       json(event.name).dump(), l.id, payload);
    }
  }
  for (auto& [label, body] : scripts) {
    std::shared_ptr<WindowImpl> w;
    {
      std::lock_guard lock(st.mutex);
      auto it = st.windows.find(label);
      if (it != st.windows.end()) w = it->second;
    }
    if (w) w->eval("(function(s){if(!s)return;" + body + "})(window.__SHELL__)");
  }
}

namespace {

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  bool on_invoke(AppHandle& app, Invoke& call) override {
    const auto& cmd = call.message.command;
    const auto& args = call.message.args;
    auto& st = *app.raw();
    auto event_name = [&]() -> std::optional<std::string> {
      if (!args.contains("event") || !args["event"].is_string()) {
        call.resolver.reject("invalid args `event`: expected a string");
        return std::nullopt;
      }
      auto name = args["event"].get<std::string>();
      if (!valid_event_name(name)) {
        call.resolver.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return std::nullopt;
      }
      return name;
    };
    if (cmd == "plugin:event|listen") {
      auto name = event_name();
      if (!name) return true;
      if (!args.contains("handler") || !args["handler"].is_number_unsigned()) {
        call.resolver.reject("invalid args `handler`: expected a callback id");
        return true;
      }
      PageListener l;
      l.id = st.next_id++;
      l.event = *name;
      l.window = call.message.window;
      l.callback = args["handler"].get<std::uint64_t>();
      if (args.contains("target") && args["target"].is_object() && args["target"].value("kind", "") == "AnyLabel")
        l.target_label = args["target"].value("label", "");
      {
        std::lock_guard lock(st.mutex);
        st.page_listeners.push_back(l);
      }
      call.resolver.resolve(l.id);
      return true;
    }
    if (cmd == "plugin:event|unlisten") {
      auto name = event_name();
      if (!name) return true;
      std::uint64_t id = args.value("eventId", std::uint64_t{0});
      {
        std::lock_guard lock(st.mutex);
        std::erase_if(st.page_listeners, [&](const PageListener& l) { return l.id == id && l.event == *name; });
      }
      call.resolver.resolve(nullptr);
      return true;
    }
    if (cmd == "plugin:event|emit" || cmd == "plugin:event|emit_to") {
      auto name = event_name();
      if (!name) return true;
      json payload = args.contains("payload") ? args["payload"] : json(nullptr);
      Status ok;
      if (cmd == "plugin:event|emit") {
        ok = app.emit(*name, payload);
      } else {
        std::string label;
        if (args.contains("target") && args["target"].is_object()) label = args["target"].value("label", "");
        else if (args.contains("target") && args["target"].is_string()) label = args["target"].get<std::string>();
        ok = app.emit_to(label, *name, payload);
      }
      if (ok) call.resolver.resolve(nullptr);
      else call.resolver.reject(ok.error());
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell
