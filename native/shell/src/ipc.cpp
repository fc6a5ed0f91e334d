/*
 * Carries answers and messages from native code back to whoever made the call. Copies of a
 * Resolver share one State, so the first to answer claims the call's flag and later answers are
 * dropped silently. A claimed answer goes to the reply callbacks, or to the AnswerSink when one
 * message holds several calls. A Channel can send many messages instead, numbered under a lock.
 */
#include "shell/ipc.hpp"

#include <atomic>
#include <mutex>

namespace shell {

struct Resolver::State {
  std::atomic<bool> one{false};
  std::unique_ptr<std::atomic<bool>[]> many;  // a flag for each call of a message, instead of `one`
  Reply reply;
  TextReply text_reply;
  std::shared_ptr<AnswerSink> sink;  // instead of the two above
  std::atomic<bool>& answered(std::size_t index) { return many ? many[index] : one; }
  // Only the first answer of a call counts.
  bool claim(std::size_t index) { return !answered(index).exchange(true); }
  // Call only after a successful claim, which this does not check. The plain reply takes no index,
  // as it serves a single call.
  void give(std::size_t index, bool ok, json value) {
    if (sink)
      sink->answer(index, ok, std::move(value));
    else
      reply(ok, std::move(value));
  }
};

Resolver::Resolver(Reply reply, TextReply text_reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->text_reply = std::move(text_reply);
}

std::vector<Resolver> Resolver::for_calls(std::shared_ptr<AnswerSink> sink, std::size_t count) {
  auto state = std::make_shared<State>();
  state->sink = std::move(sink);
  // make_unique value-initialises the flags, so each call starts unanswered.
  state->many = std::make_unique<std::atomic<bool>[]>(count);
  std::vector<Resolver> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].state_ = state;
    out[i].index_ = i;
  }
  return out;
}

void Resolver::resolve(json value) const {
  // The claim comes last because it uses up the call's one answer; a resolver without a state does
  // nothing.
  if (!state_ || !state_->claim(index_)) return;
  state_->give(index_, true, std::move(value));
}

// The text must be valid JSON: a sink or text_reply gets it unparsed, and only the plain reply has
// it parsed here.
void Resolver::resolve_json_text(std::string json_text) const {
  if (!state_ || !state_->claim(index_)) return;
  if (state_->sink)
    state_->sink->answer_text(index_, std::move(json_text));
  else if (state_->text_reply)
    state_->text_reply(std::move(json_text));
  else
    state_->reply(true, json::parse(json_text));
}

void Resolver::reject(std::string message) const {
  if (!state_ || !state_->claim(index_)) return;
  state_->give(index_, false, json(std::move(message)));
}

void Resolver::answer(Result<json> result) const {
  if (result)
    resolve(std::move(*result));
  else
    reject(std::move(result.error()));
}

void Resolver::answer(const Status& status) const {
  if (status)
    resolve(nullptr);
  else
    reject(status.error());
}

bool Resolver::answered() const { return state_ && state_->answered(index_).load(); }

std::optional<PluginCommand> parse_plugin_command(std::string_view full) {
  constexpr std::string_view prefix = "plugin:";
  if (!full.starts_with(prefix)) return std::nullopt;
  auto rest = full.substr(prefix.size());
  // Splits at the first bar, so a later one stays in the command; either half may be empty.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

// Held by pointer, since a mutex cannot be moved along with its channel.
struct Channel::Counter {
  std::mutex mutex;
  std::uint64_t next = 0;
};

Channel::Channel(std::uint64_t id, Sink sink)
    : id_(id), counter_(std::make_shared<Counter>()), sink_(std::move(sink)) {}

std::optional<Channel> Channel::from_arg(const json& value, Sink sink) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(prefix)) return std::nullopt;
  std::uint64_t id = 0;
  auto digits = std::string_view(text).substr(prefix.size());
  // Fifteen digits cannot overflow the 64-bit id built below: "42" goes 0, 4, 4 * 10 + 2 = 42.
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return Channel(id, std::move(sink));
}

void Channel::send(json message) {
  // Held through the sink call so that messages reach it in index order; a sink that sends on this
  // same channel would deadlock.
  std::lock_guard lock(counter_->mutex);
  sink_(id_, json{{"index", counter_->next++}, {"message", std::move(message)}});
}

void Channel::end() {
  std::lock_guard lock(counter_->mutex);
  // The end takes an index too: after two messages it is number 2.
  sink_(id_, json{{"index", counter_->next++}, {"end", true}});
}

}  // namespace shell
