#include "shell/json.hpp"

#include <charconv>
#include <optional>
#include <utility>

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

namespace {

// A text of printable ASCII without escapes, from the quote at `i` to the next one (before
// `end`); `i` moves past it.
std::optional<std::string_view> plain_string(std::string_view t, std::size_t& i, std::size_t end) {
  if (i >= end || t[i] != '"') return std::nullopt;
  for (std::size_t j = i + 1; j < end; ++j) {
    const char c = t[j];
    if (c == '"') {
      auto text = t.substr(i + 1, j - i - 1);
      i = j + 1;
      return text;
    }
    if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  }
  return std::nullopt;
}

// An integer of at most 18 digits (not -0; a fraction or an exponent is left to the parser, as
// only a comma or the end may follow a value), true, false, null or a plain text at `i`, which
// moves past it.
bool flat_value(std::string_view t, std::size_t& i, std::size_t end, json& out) {
  if (i >= end) return false;
  const char c = t[i];
  if (c == '"') {
    auto text = plain_string(t, i, end);
    if (!text) return false;
    out = std::string(*text);
    return true;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    const bool negative = c == '-';
    std::size_t j = i + (negative ? 1 : 0);
    const std::size_t first = j;
    while (j < end && t[j] >= '0' && t[j] <= '9') ++j;
    const std::size_t digits = j - first;
    if (digits == 0 || digits > 18 || (t[first] == '0' && (digits > 1 || negative))) return false;
    std::uint64_t value = 0;
    std::from_chars(t.data() + first, t.data() + j, value);
    if (negative)
      out = -static_cast<std::int64_t>(value);
    else
      out = value;
    i = j;
    return true;
  }
  auto word = [&](std::string_view w) {
    if (i + w.size() > end || t.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  };
  if (word("true"))
    out = true;
  else if (word("false"))
    out = false;
  else if (word("null"))
    out = nullptr;
  else
    return false;
  return true;
}

// `[value,...]` of flat values at `i`, which moves past it.
bool flat_array(std::string_view t, std::size_t& i, std::size_t end, json& out) {
  if (i >= end || t[i] != '[') return false;
  ++i;
  out = json::array();
  auto& items = out.get_ref<json::array_t&>();
  if (i < end && t[i] == ']') {
    ++i;
    return true;
  }
  for (;;) {
    if (!flat_value(t, i, end, items.emplace_back())) return false;
    if (i >= end) return false;
    if (t[i] == ']') {
      ++i;
      return true;
    }
    if (t[i] != ',') return false;
    ++i;
  }
}

// The small arguments the bridge writes, {"name":value,...} with no space, with plain names and
// values flat or arrays of flat values (an SQL call's): read without the parser, which costs
// several allocations a member (15-20 µs of a stored turn's on the UI thread). Anything else
// answers nullopt and goes to the parser, so both ways give the same value (a repeated name
// keeps its last value, as the parser's does). An array nests a second level: only within
// `max_depth`.
std::optional<json> read_flat_object(std::string_view t, std::size_t max_depth) {
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  const std::size_t end = t.size() - 1;
  json out = json::object();
  std::size_t i = 1;
  if (i == end) return out;
  auto& members = out.get_ref<json::object_t&>();
  for (;;) {
    auto name = plain_string(t, i, end);
    if (!name || i >= end || t[i] != ':') return std::nullopt;
    ++i;
    json value;
    if (i < end && t[i] == '[') {
      if (max_depth < 2 || !flat_array(t, i, end, value)) return std::nullopt;
    } else if (!flat_value(t, i, end, value)) {
      return std::nullopt;
    }
    members.insert_or_assign(std::string(*name), std::move(value));
    if (i == end) return out;
    if (t[i] != ',') return std::nullopt;
    ++i;
  }
}

}  // namespace

json parse_outside_json(std::string_view text, std::size_t max_depth) {
  if (max_depth > 0)
    if (auto flat = read_flat_object(text, max_depth)) return std::move(*flat);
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
