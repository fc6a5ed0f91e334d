#include "page_answers.hpp"

#include <fmt/format.h>
#include <mutex>

#include "window_impl.hpp"

namespace shell {

namespace {

// The page reads [0, result] or [1, error].
void reply_with(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& wire) {
  JSCValue* v = jsc_value_new_string(ctx, wire.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

// A value as the page reads it; text that is not UTF-8 is replaced, never refused.
std::string page_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string wire_of(bool ok, const json& value) {
  std::string wire = ok ? "[0," : "[1,";
  wire += page_json(value);
  wire += ']';
  return wire;
}

// One call of the page, as the command layer takes it.
Invoke page_invoke(const std::string& label, std::string command, json args, bool local, std::uint64_t document) {
  Invoke invoke;
  invoke.message.document = document;
  invoke.message.command = std::move(command);
  invoke.message.args = std::move(args);
  invoke.message.window = label;
  invoke.message.webview = label;
  invoke.message.local = local;
  return invoke;
}

// The answers of one message. Those given before its reply goes out ride in it; later ones go
// to the page's callback, into the document that sent them. So every reply is made while WebKit's
// handler runs, in the message's own context: a value made in a context of ours and handed to
// WebKit later mixes two script engines on one thread, which corrupts both (crashes under load).
struct HeldAnswers {
  std::mutex mutex;
  bool open = true;
  std::string reply;
  std::size_t count = 0;
};

}  // namespace

void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const json& value) {
  reply_with(reply, ctx, wire_of(ok, value));
}

void answer_calls(const std::shared_ptr<AppState>& st, const std::shared_ptr<WindowImpl>& window,
                  std::vector<PageMessage> calls, std::optional<std::uint64_t> callback, bool lone, bool local,
                  const std::shared_ptr<const char>& text, WebKitScriptMessageReply* reply, JSCContext* ctx) {
  auto answers = std::make_shared<HeldAnswers>();
  const std::string label = window->label();
  const std::uint64_t document = window->document();
  std::weak_ptr<AppState> weak = st;
  std::weak_ptr<WindowImpl> sender = window;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // `tail` is "0,<value>" or "1,<error>".
    auto give = [answers, i, lone, weak, sender, label, document, callback](std::string tail) {
      std::string item = lone ? std::string("[") : fmt::format("[{},", i);
      item += tail;
      item += ']';
      {
        std::lock_guard lock(answers->mutex);
        if (answers->open) {
          if (answers->count++) answers->reply += ',';
          answers->reply += item;
          return;
        }
      }
      if (!callback) return;  // a message our bridge did not write: nobody waits for it
      auto app = weak.lock();
      auto w = sender.lock();
      if (app && w) w->deliver(*callback, item, document);
    };
    Invoke invoke = page_invoke(label, std::move(calls[i].command), std::move(calls[i].args), local, document);
    if (!calls[i].args_text.empty()) invoke.pending_args = PendingArgs{text, calls[i].args_text, calls[i].args_depth};
    invoke.resolver = Resolver([give](bool ok, json value) { give((ok ? "0," : "1,") + page_json(value)); },
                               [give](std::string text) {
                                 // Wrapped here, on the producer's thread: a large text costs the UI thread no copy.
                                 text.insert(0, "0,");
                                 give(std::move(text));
                               });
    AppHandle(st).handle_invoke(std::move(invoke));
  }
  std::string ready_text;
  std::size_t ready = 0;
  {
    std::lock_guard lock(answers->mutex);
    answers->open = false;
    ready_text = std::move(answers->reply);
    ready = answers->count;
  }
  if (lone) {
    reply_with(reply, ctx, ready ? ready_text : std::string("[2]"));
    return;
  }
  ready_text.insert(0, "[0,[");
  ready_text += "]]";
  reply_with(reply, ctx, ready_text);
}

}  // namespace shell
