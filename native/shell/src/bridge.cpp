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

std::optional<PageMessage> decode_page_message(std::string_view text, const std::string& key) {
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

}  // namespace shell
