#include <fmt/format.h>

#include <cctype>
#include <charconv>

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
  function settle(call, r) { if (r[0] === 0) call.resolve(r[1]); else call.reject(r[1]); }
  function failAll(calls, e) {
    var text = String(e && e.message || e);
    for (var i = 0; i < calls.length; i++) calls[i].reject(text);
  }
  // The calls made in one turn of the page go to the program as one message.
  var queued = null;
  function invoke(cmd, args, options) {
    var a;
    try {
      a = JSON.stringify(args == null ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    var call = { c: JSON.stringify(String(cmd)), a: a === undefined ? "{}" : a };
    var answer = new Promise(function (resolve, reject) { call.resolve = resolve; call.reject = reject; });
    if (!queued) {
      queued = [];
      Promise.resolve().then(flush);
    }
    queued.push(call);
    return answer;
  }
  function flush() {
    var calls = queued;
    queued = null;
    // An answer not ready when the message is answered comes later to the callback: [2] says so.
    if (calls.length === 1) {
      var one = calls[0];
      var single = transformCallback(function (r) { settle(one, r); }, true);
      handler.postMessage('{"k":"' + key + '","c":' + one.c + ',"a":' + one.a + ',"cb":' + single + '}').then(function (reply) {
        var r = JSON.parse(reply);
        if (r[0] === 2) return;
        unregisterCallback(single);
        settle(one, r);
      }, function (e) {
        unregisterCallback(single);
        failAll(calls, e);
      });
      return;
    }
    // The reply holds the answers ready by then, as [index, 0 or 1, value]; the
    // others come later to the callback `late`, one at a time, in the same form.
    var open = calls.length;
    function done(m) {
      settle(calls[m[0]], [m[1], m[2]]);
      if (--open === 0) unregisterCallback(late);
    }
    var late = transformCallback(done);
    var parts = [];
    for (var i = 0; i < calls.length; i++) parts.push('{"c":' + calls[i].c + ',"a":' + calls[i].a + '}');
    handler.postMessage('{"k":"' + key + '","cb":' + late + ',"b":[' + parts.join(",") + ']}').then(function (reply) {
      var r = JSON.parse(reply);
      if (r[0] !== 0) {
        unregisterCallback(late);
        failAll(calls, r[1]);
        return;
      }
      for (var j = 0; j < r[1].length; j++) done(r[1][j]);
    }, function (e) {
      unregisterCallback(late);
      failAll(calls, e);
    });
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
  auto cb = msg.find("cb");
  if (cb != msg.end() && cb->is_number_unsigned()) out.callback = cb->get<std::uint64_t>();
  return out;
}

// A trailing `,"cb":<digits>` of `rest` (the arguments' object and what follows it), taken off.
// Arguments are a whole object, so they end in '}' and a member after them stands alone.
std::optional<std::uint64_t> trailing_callback(std::string_view& rest) {
  constexpr std::string_view member = ",\"cb\":";
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 20 &&
         std::isdigit(static_cast<unsigned char>(rest[rest.size() - 1 - digits])))
    ++digits;
  if (digits == 0 || rest.size() < digits + member.size()) return std::nullopt;
  auto head = rest.substr(0, rest.size() - digits);
  if (!head.ends_with(member)) return std::nullopt;
  std::uint64_t value = 0;
  auto text = rest.substr(rest.size() - digits);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  rest = head.substr(0, head.size() - member.size());
  return value;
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

// Large arguments left as text in `out`, not even scanned here: the parser reads them where
// the handler runs, and refuses what is not one JSON value there ("invalid message").
bool defer_args(PageMessage& out, std::string_view rest, std::size_t depth) {
  if (rest.size() < kArgsParsedOnArrival) return false;
  out.args_text = rest;
  out.args_depth = depth;
  return true;
}

}  // namespace

// The bridge script writes {"k":key,"c":command,"a":args,"cb":callback} in that order
// with no space: that envelope is read in place and only the argument text goes through
// the parser, and `{}` not even there. Any other text (another order, escapes, a
// repeated key) is parsed whole, so both ways give the same answer.
std::optional<PageMessage> decode_page_message(std::string_view text, const std::string& key, bool defer) {
  std::string_view rest = text;
  // The parser ends a text at a NUL: only the whole text can be read the way it reads it, and
  // no further than it reads (brackets past the NUL nest nothing).
  if (const auto nul = rest.find('\0'); nul != std::string_view::npos) return decode_whole(text.substr(0, nul), key);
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
  out.callback = trailing_callback(rest);
  if (rest == "{}") {
    out.args = json::object();
  } else if (defer && defer_args(out, rest, kMaxOutsideJsonDepth - 1)) {
    // Parsed where the handler runs.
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

bool is_page_batch(std::string_view text) {
  constexpr std::string_view head = "{\"k\":\"";
  if (!text.starts_with(head)) return false;
  auto end = text.find('"', head.size());
  return end != std::string_view::npos && text.substr(end).starts_with("\",\"cb\":");
}

namespace {

// The bridge script's own batch, {"k":key,"cb":callback,"b":[{"c":command,"a":args},...]}
// with no space and plain command texts, read in place: each call's arguments stay text
// (parsed where its handler runs, one level less deep than a single message's, as they nest
// two levels deeper). Any other shape answers nullopt.
std::optional<PageBatch> read_batch_in_place(std::string_view text, const std::string& key) {
  std::string_view rest = text;
  if (!rest.starts_with('{') || !rest.ends_with("]}") || rest.find('\0') != std::string_view::npos) return std::nullopt;
  rest.remove_prefix(1);
  auto k = plain_member(rest, "k");
  constexpr std::string_view cb = ",\"cb\":", b = ",\"b\":[", a = ",\"a\":";
  if (!k || !rest.starts_with(cb)) return std::nullopt;
  rest.remove_prefix(cb.size());
  PageBatch out;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), out.callback);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.starts_with(b)) return std::nullopt;
  rest.remove_prefix(b.size());
  rest.remove_suffix(2);
  out.key_matches = !key.empty() && *k == key;
  while (!rest.empty()) {
    if (!out.calls.empty()) {
      if (!rest.starts_with(',')) return std::nullopt;
      rest.remove_prefix(1);
    }
    if (!rest.starts_with('{')) return std::nullopt;
    rest.remove_prefix(1);
    auto c = plain_member(rest, "c");
    if (!c || !rest.starts_with(a)) return std::nullopt;
    rest.remove_prefix(a.size());
    const std::size_t n = json_container_length(rest);
    if (n == 0 || rest.size() <= n || rest[n] != '}') return std::nullopt;
    PageMessage call;
    call.command = std::string(*c);
    call.args_text = rest.substr(0, n);
    call.args_depth = kMaxOutsideJsonDepth - 3;
    call.key_matches = out.key_matches;
    out.calls.push_back(std::move(call));
    rest.remove_prefix(n + 1);
  }
  if (out.calls.empty()) return std::nullopt;
  return out;
}

}  // namespace

// {"k": key, "cb": callback, "b": [{"c": command, "a": {args}}, ...]}, parsed whole
// under the same depth bound as a single message; with `defer`, a large one of the
// bridge's own form is read in place instead.
std::optional<PageBatch> decode_page_batch(std::string_view text, const std::string& key, bool defer) {
  if (defer && text.size() >= kArgsParsedOnArrival)
    if (auto in_place = read_batch_in_place(text, key)) return in_place;
  json msg = parse_outside_json(text);
  if (!msg.is_object()) return std::nullopt;
  auto k = msg.find("k");
  auto cb = msg.find("cb");
  auto b = msg.find("b");
  if (cb == msg.end() || !cb->is_number_unsigned() || b == msg.end() || !b->is_array() || b->empty())
    return std::nullopt;
  PageBatch out;
  out.callback = cb->get<std::uint64_t>();
  out.key_matches = !key.empty() && k != msg.end() && k->is_string() && k->get_ref<const std::string&>() == key;
  out.calls.reserve(b->size());
  for (auto& item : *b) {
    auto c = item.is_object() ? item.find("c") : item.end();
    if (!item.is_object() || c == item.end() || !c->is_string()) return std::nullopt;
    PageMessage call;
    call.command = std::move(c->get_ref<std::string&>());
    auto a = item.find("a");
    call.args = a != item.end() && a->is_object() ? std::move(*a) : json::object();
    call.key_matches = out.key_matches;
    out.calls.push_back(std::move(call));
  }
  return out;
}

}  // namespace shell
