#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {
using json = nlohmann::json;
// For answers whose key order is part of the contract.
using ordered_json = nlohmann::ordered_json;

// Nesting allowed in JSON that comes from outside the program (page messages,
// feeds, service replies). Far deeper than any real document, far below what
// the recursive copy, dump and tear-down of a value can survive on a stack.
inline constexpr std::size_t kMaxOutsideJsonDepth = 256;

// True when no array or object in `text` nests deeper than `max_depth`.
// One pass over the bytes, brackets inside strings ignored; the text need not
// be valid JSON (the parser judges that).
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxOutsideJsonDepth);

// The length of the object or list at the front of `text`, by its brackets outside
// strings; 0 when `text` starts with anything else or ends first. Only the end is
// judged (the parser judges the rest).
std::size_t json_container_length(std::string_view text);

// Parses outside JSON: a discarded value when the text is not JSON or nests
// deeper than `max_depth`. Never throws.
json parse_outside_json(std::string_view text, std::size_t max_depth = kMaxOutsideJsonDepth);

// Appends `value` as the page reads it: compact, text that is not UTF-8 replaced (never
// refused). The same text as dump() gives; null, booleans, integers and plain ASCII text are
// written without the serializer, which costs an allocation and a locale lookup a value.
void append_page_json(std::string& out, const json& value);
}  // namespace shell
