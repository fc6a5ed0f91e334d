#include "shell/json.hpp"

#include <charconv>

namespace shell {

namespace {

// Calls `bracket(c, i)` for each bracket of `text` outside strings, until it answers false.
template <class F>
void for_each_bracket(std::string_view text, F bracket) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ']' || c == '}') {
      if (!bracket(c, i)) return;
    }
  }
}

}  // namespace

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool within = true;
  for_each_bracket(text, [&](char c, std::size_t) {
    if (c == '[' || c == '{')
      within = ++depth <= max_depth;
    else if (depth > 0)
      --depth;
    return within;
  });
  return within;
}

std::size_t json_container_length(std::string_view text) {
  if (text.empty() || (text[0] != '{' && text[0] != '[')) return 0;
  std::size_t depth = 0, length = 0;
  for_each_bracket(text, [&](char c, std::size_t i) {
    if (c == '[' || c == '{') {
      ++depth;
    } else if (--depth == 0) {
      length = i + 1;
      return false;
    }
    return true;
  });
  return length;
}

json parse_outside_json(std::string_view text, std::size_t max_depth) {
  if (!json_depth_within(text, max_depth)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

namespace {

template <class Int>
void append_integer(std::string& out, Int value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Printable ASCII without a quote or a backslash: the serializer writes it as it stands.
bool plain_text(const std::string& text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

void append_page_json(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null: out += "null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_integer: return append_integer(out, value.get<std::int64_t>());
    case json::value_t::number_unsigned: return append_integer(out, value.get<std::uint64_t>());
    case json::value_t::string:
      if (const auto& text = value.get_ref<const std::string&>(); plain_text(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
      }
      break;
    default: break;
  }
  out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace shell
