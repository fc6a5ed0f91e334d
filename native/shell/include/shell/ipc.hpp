#pragma once
// One call from a page: a command name, one JSON object of arguments, and a
// resolver through which exactly one answer goes back.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

// Takes the answers of many calls, each under its index: one object for all the calls of a
// message instead of reply functions for each.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void answer(std::size_t index, bool ok, json value) = 0;
  virtual void answer_text(std::size_t index, std::string json_text) = 0;
};

class Resolver {
 public:
  // `reply(ok, value)`: value is the result, or a JSON string with the error text.
  using Reply = std::function<void(bool ok, json value)>;
  // `text_reply(json_text)`: a result already written as JSON text, passed on as it is.
  using TextReply = std::function<void(std::string json_text)>;
  Resolver() = default;
  explicit Resolver(Reply reply, TextReply text_reply = {});
  // One for each of `count` calls answering to `sink` under indexes 0 to count - 1, a result's
  // JSON text as it is; made in one allocation, not one a call.
  static std::vector<Resolver> for_calls(std::shared_ptr<AnswerSink> sink, std::size_t count);

  // Thread-safe; only the first answer counts.
  void resolve(json value) const;
  // A large result that is JSON text already (written by its producer) skips the
  // tree; without a text reply it is parsed and answered as a value.
  void resolve_json_text(std::string json_text) const;
  void reject(std::string message) const;
  // The value, or the error text.
  void answer(Result<json> result) const;
  // null, or the error text.
  void answer(const Status& status) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::size_t index_ = 0;  // which of the state's calls
};

struct InvokeMessage {
  std::string command;  // "plugin:sql|execute" or an own command's bare name
  json args = json::object();
  std::string window;          // calling window's label
  std::string webview;         // calling web view's label
  bool local = false;          // the page is one of the program's own (custom scheme)
  std::uint64_t document = 0;  // which of the window's documents sent it, counted as they commit
};

// Arguments that came as a large JSON text: the dispatch parses them into `message.args`
// on the thread the handler runs on, so that a large call costs the UI thread no parse.
struct PendingArgs {
  std::shared_ptr<const char> owner;  // keeps `text` alive
  std::string_view text;
  std::size_t max_depth = 0;  // nesting the text may have
};

struct Invoke {
  InvokeMessage message;
  Resolver resolver;
  std::optional<PendingArgs> pending_args;
};

// "plugin:sql|execute" -> {"sql", "execute"}, views into the full name.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view full);

// A page-side channel passed as "__CHANNEL__:<id>"; messages are numbered from 0.
class Channel {
 public:
  using Sink = std::function<void(std::uint64_t callback_id, json message)>;
  static std::optional<Channel> from_arg(const json& value, Sink sink);
  void send(json message);  // delivers {"index": n, "message": m}
  void end();               // delivers {"index": n, "end": true}
  std::uint64_t id() const { return id_; }

 private:
  Channel(std::uint64_t id, Sink sink);
  std::uint64_t id_ = 0;
  struct Counter;
  std::shared_ptr<Counter> counter_;
  Sink sink_;
};

}  // namespace shell
