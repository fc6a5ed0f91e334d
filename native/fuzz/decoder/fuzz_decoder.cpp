// The page-message decoder over arbitrary message texts and keys: never
// crashes, accepts exactly the objects with a string "c" that nest no deeper
// than the bound, passes "a" on only when it is an object, and reports the key
// as matching only when "k" is the very same non-empty text. A second form
// wraps the input's arguments in many levels, around the bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app_state.hpp"

using shell::json;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Nesting of a parsed value, counted on the tree (the decoder counts on the text).
std::size_t depth_of(const json& v) {
  if (!v.is_structured()) return 0;
  std::size_t inner = 0;
  for (const auto& item : v) inner = std::max(inner, depth_of(item));
  return inner + 1;
}

// What the decoder must answer, worked out from the parsed message.
void check(std::string_view text, const std::string& key) {
  auto decoded = shell::decode_page_message(text, key);
  json msg = json::parse(text, nullptr, /*allow_exceptions=*/false);
  bool accept =
      msg.is_object() && msg.contains("c") && msg["c"].is_string() && depth_of(msg) <= shell::kMaxOutsideJsonDepth;
  require(decoded.has_value() == accept);
  if (!decoded) return;
  require(decoded->command == msg["c"].get<std::string>());
  require(decoded->args.is_object());
  if (msg.contains("a") && msg["a"].is_object())
    require(decoded->args == msg["a"]);
  else
    require(decoded->args.empty());
  bool same_key = !key.empty() && msg.contains("k") && msg["k"].is_string() && msg["k"].get<std::string>() == key;
  require(decoded->key_matches == same_key);
}

}  // namespace

// Input: one byte giving the key's length, the key, then the message text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t key_len = input.empty() ? 0 : static_cast<std::uint8_t>(input[0]) % 48;
  input.remove_prefix(input.empty() ? 0 : 1);
  key_len = std::min(key_len, input.size());
  const std::string key(input.substr(0, key_len));
  const std::string_view text = input.substr(key_len);

  check(text, key);
  check(text, "");
  // The same text as the arguments, under a depth taken from the input: either
  // side of the bound, with arrays and objects.
  if (!input.empty()) {
    const std::size_t levels = 200 + static_cast<std::uint8_t>(input.back()) % 112;
    const bool objects = input.size() % 2;
    std::string wrapped = R"({"c":"x","a":{"v":)";
    for (std::size_t i = 0; i < levels; ++i) wrapped += objects ? R"({"o":)" : "[";
    wrapped += json::parse(text, nullptr, false).is_discarded() ? std::string("1") : std::string(text);
    for (std::size_t i = 0; i < levels; ++i) wrapped += objects ? "}" : "]";
    wrapped += "}}";
    check(wrapped, key);
  }
  // The message's own key must match itself, and nothing longer or shorter.
  json msg = json::parse(text, nullptr, false);
  if (msg.is_object() && msg.contains("k") && msg["k"].is_string()) {
    const auto own = msg["k"].get<std::string>();
    check(text, own);
    check(text, own + "0");
    if (!own.empty()) check(text, own.substr(0, own.size() - 1));
  }
  return 0;
}
