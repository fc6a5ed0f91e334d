#pragma once
// Readers of a command's named arguments out of the page's JSON argument
// object. Each reader takes the whole object, the command name and the key, so
// a failure can say all three:
//   invalid args `{key}` for command `{command}`: {reason}
// A missing key gives the reason "command {command} missing required key {key}";
// a value of the wrong kind gives a mismatch description in the usual
// deserializer wording, "invalid type: {found}, expected {wanted}" or
// "invalid value: {found}, expected {wanted}" (see args.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

// A JSON string only.
Result<std::string> read_text(const json& args, std::string_view command, std::string_view key);
// A JSON array whose elements are all strings; null is refused.
Result<std::vector<std::string>> read_text_list(const json& args, std::string_view command, std::string_view key);
// Absent or null gives none; any other non-string is refused.
Result<std::optional<std::string>> read_optional_text(const json& args, std::string_view command, std::string_view key);
// A JSON integer from 0 to 4294967295; fractions and exponents are refused.
Result<std::uint32_t> read_u32(const json& args, std::string_view command, std::string_view key);
// A JSON integer in the signed 64-bit range; fractions and exponents are refused.
Result<std::int64_t> read_i64(const json& args, std::string_view command, std::string_view key);
// A JSON integer from 0 to 18446744073709551615 (ids); fractions and exponents are refused.
Result<std::uint64_t> read_u64(const json& args, std::string_view command, std::string_view key);
// Any JSON number (coordinates, sizes).
Result<double> read_f64(const json& args, std::string_view command, std::string_view key);

// The full argument-error text, for readers of other kinds (records) built elsewhere.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "invalid type: <what value is>, expected <expected>"
std::string invalid_type(const json& value, std::string_view expected);
// How a mismatching value is named in those texts: "integer `-1`", "string \"a\"", "map"...
std::string describe_json_value(const json& value);

}  // namespace shell
