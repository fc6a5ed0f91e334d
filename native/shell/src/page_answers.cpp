#include "page_answers.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>

#include "window_impl.hpp"

namespace shell {

namespace {

// How long the UI thread waits for a lone call's answer before it replies [2] and lets the answer
// follow as a script of its own. Most calls off the UI thread answer within it (a stored turn in
// about 150 µs), and riding the reply saves waking the UI thread again and a second message to
// the page, which on a virtual machine cost more than the wait. The wait spins: sleeping would
// cost the same wake-up it saves. A frame is over 16 ms.
constexpr std::chrono::microseconds kLoneAnswerWait{300};

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The page reads [0, result] or [1, error].
void reply_with(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& wire) {
  JSCValue* v = jsc_value_new_string(ctx, wire.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

std::string wire_of(bool ok, const json& value) {
  std::string wire = ok ? "[0," : "[1,";
  append_page_json(wire, value);
  wire += ']';
  return wire;
}

// One call of the page, as the command layer takes it.
Invoke page_invoke(const std::string& label, std::string command, json args, bool local, std::uint64_t document) {
  // Named in full: the default arguments would be an empty object made only to be replaced.
  return Invoke{InvokeMessage{std::move(command), std::move(args), label, label, local, document}, {}, {}};
}

// The answers of one message. Those given before its reply goes out ride in it; later ones go
// to the page's callback, into the document that sent them. So every reply is made while WebKit's
// handler runs, in the message's own context: a value made in a context of ours and handed to
// WebKit later mixes two script engines on one thread, which corrupts both (crashes under load).
class HeldAnswers : public AnswerSink {
 public:
  HeldAnswers(std::weak_ptr<WindowImpl> window, std::uint64_t document, std::optional<std::uint64_t> callback,
              bool lone)
      : window_(std::move(window)), document_(document), callback_(callback), lone_(lone) {
    if (!lone_) reply_ = "[0,[";  // a batch's reply lists its answers
  }

  void answer(std::size_t index, bool ok, json value) override {
    // Most answers are a few bytes: written in a buffer the thread keeps.
    thread_local std::string item;
    item.clear();
    open_item(item, index, ok);
    append_page_json(item, value);
    item += ']';
    give(item);
    if (item.capacity() > kKeptItem) item = std::string();
  }
  // Written on the producer's thread: a large text costs the UI thread no copy.
  void answer_text(std::size_t index, std::string json_text) override {
    std::string item;
    item.reserve(json_text.size() + 24);
    open_item(item, index, true);
    item += json_text;
    item += ']';
    give(item);
  }

  // Until one answer is given or `limit` has passed.
  void wait_for_one(std::chrono::microseconds limit) const {
    if (given_.load(std::memory_order_acquire)) return;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!given_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) pause_briefly();
  }

  // The answers given so far, as the reply's text; later ones go to the callback.
  std::pair<std::string, std::size_t> close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    return {std::move(reply_), count_};
  }

 private:
  static constexpr std::size_t kKeptItem = 4 << 10;

  // `[index,0,` or `[index,1,` in a batch, `[0,` or `[1,` for a lone call.
  void open_item(std::string& item, std::size_t index, bool ok) const {
    item += '[';
    if (!lone_) {
      char digits[24];
      item.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
      item += ',';
    }
    item += ok ? "0," : "1,";
  }

  void give(const std::string& item) {
    {
      std::lock_guard lock(mutex_);
      if (open_) {
        if (count_++) reply_ += ',';
        reply_ += item;
        given_.store(true, std::memory_order_release);
        return;
      }
    }
    if (!callback_) return;  // a message our bridge did not write: nobody waits for it
    if (auto w = window_.lock()) w->deliver(*callback_, item, document_);
  }

  const std::weak_ptr<WindowImpl> window_;
  const std::uint64_t document_;
  const std::optional<std::uint64_t> callback_;
  const bool lone_;
  std::mutex mutex_;  // guards the three below
  bool open_ = true;
  std::atomic<bool> given_{false};  // an answer is in reply_ (read without the lock while waiting)
  std::string reply_;
  std::size_t count_ = 0;
};

}  // namespace

void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const json& value) {
  reply_with(reply, ctx, wire_of(ok, value));
}

void answer_calls(const std::shared_ptr<AppState>& st, const std::shared_ptr<WindowImpl>& window,
                  std::vector<PageMessage> calls, std::optional<std::uint64_t> callback, bool lone, bool local,
                  const std::shared_ptr<const char>& text, WebKitScriptMessageReply* reply, JSCContext* ctx) {
  const std::string label = window->label();
  const std::uint64_t document = window->document();
  auto answers = std::make_shared<HeldAnswers>(window, document, callback, lone);
  auto resolvers = Resolver::for_calls(answers, calls.size());
  // Handed on a few hundred at a time: the first ones start while the rest are still being made,
  // and no array of every call is made only to be taken apart.
  constexpr std::size_t kHandedTogether = 256;
  std::vector<Invoke> invokes;
  for (std::size_t begin = 0; begin < calls.size(); begin += kHandedTogether) {
    const std::size_t end = std::min(calls.size(), begin + kHandedTogether);
    invokes.clear();
    invokes.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      Invoke& invoke = invokes.emplace_back(
          page_invoke(label, std::move(calls[i].command), std::move(calls[i].args), local, document));
      if (!calls[i].args_text.empty()) invoke.pending_args = PendingArgs{text, calls[i].args_text, calls[i].args_depth};
      invoke.resolver = std::move(resolvers[i]);
    }
    if (lone) {
      AppHandle(st).handle_invoke(std::move(invokes.front()));
      answers->wait_for_one(kLoneAnswerWait);
    } else {
      AppHandle(st).handle_invokes(std::move(invokes));
    }
  }
  auto [ready_text, ready] = answers->close();
  if (lone) {
    reply_with(reply, ctx, ready ? ready_text : std::string("[2]"));
    return;
  }
  ready_text += "]]";
  reply_with(reply, ctx, ready_text);
}

}  // namespace shell
