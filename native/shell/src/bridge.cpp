#include <fmt/format.h>

#include "app_state.hpp"

namespace shell {

// Defines window.__SHELL__ before any page script runs. Calls carry the per-run
// key so that only this script (not another frame or origin) can reach native code.
std::string bridge_script(const std::string& key) {
  static constexpr const char* source = R"JS((function () {
  if (window.__SHELL__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell_ipc;
  if (!handler) return;
  var key = "@KEY@";
  var callbacks = new Map();
  var listeners = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, function (payload) {
      if (once) callbacks.delete(id);
      return fn && fn(payload);
    });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function invoke(cmd, args, options) {
    var body;
    try {
      body = JSON.stringify({ k: key, c: String(cmd), a: args == null ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return handler.postMessage(body).then(function (reply) {
      var r = JSON.parse(reply);
      if (r[0] === 0) return r[1];
      throw r[1];
    }, function (e) { throw String(e && e.message || e); });
  }
  function registerListener(event, eventId, callbackId) {
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(eventId, callbackId);
  }
  function unregisterListener(event, eventId) {
    var m = listeners.get(event);
    if (!m) return;
    var cb = m.get(eventId);
    if (cb !== undefined) callbacks.delete(cb);
    m.delete(eventId);
  }
  // The program's calls of one flush, as [callback, value, callback, value, ...].
  function deliver(calls) {
    for (var i = 0; i + 1 < calls.length; i += 2) {
      var fn = callbacks.get(calls[i]);
      if (!fn) continue;
      try { fn(calls[i + 1]); } catch (e) { console.error(e); }
    }
  }
  // A primary press on a drag region, not on a control inside it, asks the
  // program to move the window; the program checks the press is still held.
  var dragger = window.webkit.messageHandlers.shell_drag;
  var controls = "a, button, input, select, textarea, label, [role=button], [contenteditable]";
  if (dragger) window.addEventListener("mousedown", function (e) {
    var t = e.target;
    if (e.button !== 0 || !e.isTrusted || !t || typeof t.closest !== "function") return;
    if (!t.closest("[data-shell-drag-region]") || t.closest(controls)) return;
    e.preventDefault();
    dragger.postMessage(key).catch(function () {});
  }, true);
  Object.defineProperty(window, "__SHELL__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      event: Object.freeze({ registerListener: registerListener, unregisterListener: unregisterListener }),
      __deliver: deliver
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();)JS";
  std::string s = source;
  auto pos = s.find("@KEY@");
  s.replace(pos, 5, key);
  return s;
}

namespace {

// Every message whose shape is unusual: the whole text through the parser.
std::optional<PageMessage> decode_whole(std::string_view text, const std::string& key) {
  json msg = parse_outside_json(text);
  if (!msg.is_object()) return std::nullopt;
  auto c = msg.find("c");
  if (c == msg.end() || !c->is_string()) return std::nullopt;
  PageMessage out;
  out.command = c->get<std::string>();
  auto a = msg.find("a");
  out.args = a != msg.end() && a->is_object() ? std::move(*a) : json::object();
  auto k = msg.find("k");
  out.key_matches = !key.empty() && k != msg.end() && k->is_string() && k->get_ref<const std::string&>() == key;
  return out;
}

// `"<name>":"<text>"` at the front of `rest`, for a text without escapes, control
// characters or bytes beyond ASCII (which the parser would judge); moves past it.
std::optional<std::string_view> plain_member(std::string_view& rest, std::string_view name) {
  if (rest.size() < name.size() + 4 || rest[0] != '"' || rest.substr(1, name.size()) != name ||
      rest.substr(name.size() + 1, 3) != "\":\"")
    return std::nullopt;
  rest.remove_prefix(name.size() + 4);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c == '"') {
      auto text = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return text;
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The bridge script writes {"k":key,"c":command,"a":args} in that order with no
// space: that envelope is read in place and only the argument text goes through the
// parser, and `{}` not even there. Any other text (another order, escapes, a
// repeated key) is parsed whole, so both ways give the same answer.
std::optional<PageMessage> decode_page_message(std::string_view text, const std::string& key) {
  std::string_view rest = text;
  if (!rest.starts_with('{') || !rest.ends_with('}')) return decode_whole(text, key);
  rest.remove_prefix(1);
  auto k = plain_member(rest, "k");
  if (!k || !rest.starts_with(',')) return decode_whole(text, key);
  rest.remove_prefix(1);
  auto c = plain_member(rest, "c");
  if (!c || !rest.starts_with(",\"a\":")) return decode_whole(text, key);
  rest.remove_prefix(5);
  rest.remove_suffix(1);
  PageMessage out;
  if (rest == "{}") {
    out.args = json::object();
  } else {
    // One level less than the whole message may nest: the envelope is the first.
    json args = parse_outside_json(rest, kMaxOutsideJsonDepth - 1);
    if (args.is_discarded()) return decode_whole(text, key);
    out.args = args.is_object() ? std::move(args) : json::object();
  }
  out.command = std::string(*c);
  out.key_matches = !key.empty() && *k == key;
  return out;
}

}  // namespace shell
