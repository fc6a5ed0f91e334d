#pragma once
// Answers to the bridge's messages: a lone call's or a batch's calls handed to the command layer,
// and the reply made while WebKit's message handler runs.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "app_state.hpp"

namespace shell {

class WindowImpl;

// Replies `[0, value]` or `[1, value]` to the message.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const json& value);

// `calls` came in one message; a lone call's reply is its answer ([0, value] or [1, error]) or
// [2] when the answer comes later, a batch's reply lists the answers ready as [index, 0 or 1, value].
// `text` holds the message whose calls' arguments may still be text.
void answer_calls(const std::shared_ptr<AppState>& st, const std::shared_ptr<WindowImpl>& window,
                  std::vector<PageMessage> calls, std::optional<std::uint64_t> callback, bool lone, bool local,
                  const std::shared_ptr<const char>& text, WebKitScriptMessageReply* reply, JSCContext* ctx);

}  // namespace shell
