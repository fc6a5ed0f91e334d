/*
 * Turns the JSON arguments of a page's call into C++ values, or into a failure text that names the
 * command and the key. Readers of required keys start in lookup, which tells a bytes payload from
 * a missing key; the optional readers do those steps themselves, because for them an absent key is
 * a success. A reader then tests the JSON kind before converting and reports either a wrong kind
 * or a number out of range, both worded through describe_json_value and wrapped by invalid_args.
 * The free functions keep no state, while Reader remembers the first required key it missed.
 */
#include "shell/args.hpp"

#include <fmt/format.h>
#include <charconv>
#include <cmath>
#include <limits>

// Mismatch texts follow the wording page developers already know from common
// JSON deserializers, so a reason reads the same whichever side produced it:
//   invalid type: floating point `1.5`, expected u32
//   invalid value: integer `-1`, expected u32
//   invalid type: null, expected a string
//   invalid type: string "7", expected i64
// A number written with a fraction or an exponent is parsed as floating point
// and is never an integer, even when its value is whole (1.0, 1e2). Integers
// beyond the 64-bit ranges arrive as floating point from the parser too.

namespace shell {

// Null means the key is absent or `args` is no object at all; a key holding JSON null still gives
// a pointer. The pointer leads into `args`, so it lasts only as long as that object stays alive
// and unchanged.
const json* find_key(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

namespace {

// Shortest text that reads back to the same double, laid out plainly for
// moderate magnitudes and in e-notation otherwise (1.5, 1.0, 1e20, 1.25e-7).
std::string format_float(double value) {
  // Only NaN differs from itself. These values must leave here, since their text has no exponent
  // for the code below to split off.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out and `ec` needs no check.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so the `+` of `1e+20` has to be stepped over
  // or the exponent would stay 0.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero has no leading power of ten, so it is settled before the layout is chosen. The sign is
  // already in `out`, which makes negative zero read `-0.0`.
  if (digits == "0") return out + "0.0";
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // A whole number: 1e2 has digits `1` and kk 3, so two zeros are added and it reads `100.0`. The
  // added `.0` keeps it recognisable as floating point in the message.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // The point falls inside the digits: 1.5 has digits `15` and kk 1, so it is split after the
    // first digit.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Small fractions: 0.00012 is 1.2e-4, so kk is -3 and three zeros go between the point and
    // `12`.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // Everything from 1e16 up or below 1e-5 ends here: 1e-7 has kk -6 and a single digit, so no
    // point is written and it reads `1e-7`.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// A string as a quoted literal with the usual escapes.
std::string quote(const std::string& text) {
  std::string out = "\"";
  // Unsigned matters: with a signed char the bytes of multi-byte UTF-8 characters would be
  // negative, pass the `< 0x20` test below and be escaped one by one instead of copied.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return invalid_args(
      command, key,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
}

// For a number of an acceptable kind whose value does not fit the target; any other kind is
// reported through invalid_type.
std::string invalid_value(const json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

// Shared front of every reader: the value under `key`, or the failure text.
Result<const json*> lookup(const json& args, std::string_view command, std::string_view key) {
  // Tested before the search, because find_key returns null for any non-object and a bytes payload
  // would then be reported as a missing key. Other non-objects, such as null or an array, do get
  // the missing key text.
  if (args.is_binary()) return fail(bytes_payload(command, key));
  const json* value = find_key(args, key);
  if (value == nullptr) return fail(missing_key(command, key));
  return value;
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Scalars are shown with their value, containers and bytes by kind only, so the message does not
// grow with the size of an array or object.
std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case json::value_t::string: return "string " + quote(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

Result<std::string> read_text(const json& args, std::string_view command, std::string_view key) {
  auto value = lookup(args, command, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(invalid_args(command, key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

// All or nothing: the first item that is not a string fails the whole list, and the text names the
// key but not the item's position. An empty array gives an empty list, while null is an error.
Result<std::vector<std::string>> read_text_list(const json& args, std::string_view command, std::string_view key) {
  auto value = lookup(args, command, key);
  if (!value) return fail(value.error());
  const json& list = **value;
  if (!list.is_array()) return fail(invalid_args(command, key, invalid_type(list, "a sequence")));
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const json& item : list) {
    if (!item.is_string()) return fail(invalid_args(command, key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<std::string>> read_optional_text(const json& args, std::string_view command,
                                                      std::string_view key) {
  if (args.is_binary()) return fail(bytes_payload(command, key));
  const json* value = find_key(args, key);
  // Absent and null both succeed with an empty optional, so a caller cannot tell them apart. The
  // type is spelled out to return a success that holds nothing, as opposed to a failure.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return fail(invalid_args(command, key, invalid_type(*value, "a string")));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<bool>> read_optional_flag(const json& args, std::string_view command, std::string_view key) {
  if (args.is_binary()) return fail(bytes_payload(command, key));
  const json* value = find_key(args, key);
  if (value == nullptr || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return fail(invalid_args(command, key, invalid_type(*value, "a boolean")));
  return std::optional<bool>{value->get<bool>()};
}

Result<std::uint32_t> read_u32(const json& args, std::string_view command, std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return fail(found.error());
  const json& value = **found;
  // This test must precede is_number_integer, which is also true for unsigned numbers. The full 64
  // bits are read and compared before narrowing; cast first, 4294967296 would turn into 0 and be
  // accepted.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return fail(invalid_args(command, key, invalid_value(value, "u32")));
  }
  // Reached by negative numbers and by non-negative ones built in C++ from a signed type; the
  // parser stores non-negative integers as unsigned.
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return fail(invalid_args(command, key, invalid_value(value, "u32")));
  }
  return fail(invalid_args(command, key, invalid_type(value, "u32")));
}

Result<std::int64_t> read_i64(const json& args, std::string_view command, std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return fail(found.error());
  const json& value = **found;
  // Values from 9223372036854775808 up fit the unsigned kind but not the result, so they are
  // refused here; read as signed they would come out negative.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    return fail(invalid_args(command, key, invalid_value(value, "i64")));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_args(command, key, invalid_type(value, "i64")));
}

Result<std::uint64_t> read_u64(const json& args, std::string_view command, std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return fail(found.error());
  const json& value = **found;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // The sign is checked before the cast, which would otherwise turn -1 into
    // 18446744073709551615.
    auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return fail(invalid_args(command, key, invalid_value(value, "u64")));
  }
  return fail(invalid_args(command, key, invalid_type(value, "u64")));
}

Result<double> read_f64(const json& args, std::string_view command, std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return fail(found.error());
  const json& value = **found;
  // Integers are accepted too, so -3 reads as -3.0; beyond 2^53 the conversion may round them.
  if (!value.is_number()) return fail(invalid_args(command, key, invalid_type(value, "f64")));
  return value.get<double>();
}

}  // namespace shell

namespace plugin_args {

const json* Reader::find(std::string_view key) const { return shell::find_key(args_, key); }

// The first missing key sticks: once `error_` is set, later calls return null without searching,
// so the text names the earliest failure. A key holding null counts as present, and checking its
// kind is left to the caller.
const json* Reader::required(std::string_view key) {
  if (error_) return nullptr;
  if (const json* v = find(key)) return v;
  error_ = shell::missing_key(command_, key);
  return nullptr;
}

}  // namespace plugin_args
