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
// Absent or null gives none; any other non-boolean is refused.
Result<std::optional<bool>> read_optional_flag(const json& args, std::string_view command, std::string_view key);
// A JSON integer from 0 to 4294967295; fractions and exponents are refused.
Result<std::uint32_t> read_u32(const json& args, std::string_view command, std::string_view key);
// A JSON integer in the signed 64-bit range; fractions and exponents are refused.
Result<std::int64_t> read_i64(const json& args, std::string_view command, std::string_view key);
// A JSON integer from 0 to 18446744073709551615 (ids); fractions and exponents are refused.
Result<std::uint64_t> read_u64(const json& args, std::string_view command, std::string_view key);
// Any JSON number (coordinates, sizes).
Result<double> read_f64(const json& args, std::string_view command, std::string_view key);

// The value under `key` of an argument object; null when absent or not an object.
const json* find_key(const json& args, std::string_view key);
// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// The full argument-error text, for readers of other kinds (records) built elsewhere.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "invalid type: <what value is>, expected <expected>"
std::string invalid_type(const json& value, std::string_view expected);
// How a mismatching value is named in those texts: "integer `-1`", "string \"a\"", "map"...
std::string describe_json_value(const json& value);

}  // namespace shell

// The one way a command reads its arguments: one key after another through the
// readers above; the first failure is kept and every later read is skipped.
namespace plugin_args {

using shell::invalid_type;
using shell::json;

class Reader {
 public:
  // `args` and `command` must outlive the reader.
  Reader(const json& args, std::string_view command) : args_(args), command_(command) {}

  std::optional<std::string> text(std::string_view key) { return take(shell::read_text(args_, command_, key)); }
  std::optional<std::vector<std::string>> texts(std::string_view key) {
    return take(shell::read_text_list(args_, command_, key));
  }
  // Absent or null gives none; check ok() to tell none from a failure.
  std::optional<std::string> optional_text(std::string_view key) {
    auto r = take(shell::read_optional_text(args_, command_, key));
    return r ? *r : std::nullopt;
  }
  // Absent or null gives none; check ok() to tell none from a failure.
  std::optional<bool> optional_flag(std::string_view key) {
    auto r = take(shell::read_optional_flag(args_, command_, key));
    return r ? *r : std::nullopt;
  }
  std::optional<std::uint32_t> u32(std::string_view key) { return take(shell::read_u32(args_, command_, key)); }
  std::optional<std::int64_t> i64(std::string_view key) { return take(shell::read_i64(args_, command_, key)); }
  std::optional<std::uint64_t> u64(std::string_view key) { return take(shell::read_u64(args_, command_, key)); }
  std::optional<double> f64(std::string_view key) { return take(shell::read_f64(args_, command_, key)); }

  // The value under `key`, null included; none when absent (no failure either way).
  const json* find(std::string_view key) const;
  // True when `key` holds a value other than null: optional keys read only then.
  bool has(std::string_view key) const {
    const json* v = find(key);
    return v && !v->is_null();
  }
  // Any JSON value; absent gives null.
  json any(std::string_view key) const {
    const json* v = error_ ? nullptr : find(key);
    return v ? *v : json(nullptr);
  }
  // Present (null included) or a missing-key failure.
  const json* required(std::string_view key);
  // A failure of a reader of another kind (records) for `key`.
  void fail(std::string_view key, std::string_view reason) {
    if (!error_) error_ = shell::invalid_args(command_, key, reason);
  }
  // A failure whose text is complete already (a record's own reader).
  void fail_with(std::string text) {
    if (!error_) error_ = std::move(text);
  }

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }
  std::string_view command() const { return command_; }

 private:
  template <class T>
  std::optional<T> take(shell::Result<T> r) {
    if (error_) return std::nullopt;
    if (!r) {
      error_ = std::move(r.error());
      return std::nullopt;
    }
    return std::move(*r);
  }

  const json& args_;
  std::string_view command_;
  std::optional<std::string> error_;
};

}  // namespace plugin_args
