/*
 * Turns a JSON value into one of three option records or an error text. Each record has a table of
 * its fields, and one generic reader walks that table by key for an object and by index for an
 * array. A table entry carries its own value reader, so a list of credentials leads back into the
 * same generic reader for its elements. The first failure ends the reading, and fields not given
 * keep the values of a default-constructed record.
 */
#include "commands.hpp"

#include <fmt/format.h>

#include <functional>
#include <span>

#include "shell/args.hpp"

namespace passkeys {

// These run as member initialisers of the records, so a given field replaces them; the reader
// accepts any string there and checks it against no list.
std::string default_user_display_name() { return ""; }
std::string default_user_verification() { return "preferred"; }
std::string default_attestation() { return "none"; }

namespace {

using shell::json;
using shell::Result;

// One field of a record: its name, whether it must be given, and how it is read into the record.
template <class T>
struct Field {
  const char* name;
  bool required;
  std::function<shell::Status(const json&, T&)> read;
};

shell::Status read_string(const json& v, std::string& out) {
  if (!v.is_string()) return shell::fail(shell::invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

shell::Status read_strings(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return shell::fail(shell::invalid_type(v, "a sequence"));
  out.clear();
  for (const auto& e : v) {
    std::string s;
    if (auto st = read_string(e, s); !st) return st;
    out.push_back(std::move(s));
  }
  return {};
}

shell::Status read_u64(const json& v, std::uint64_t& out) {
  // Built values may hold a non-negative integer as signed; parsed ones hold it as unsigned.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    out = v.get<std::uint64_t>();
    return {};
  }
  // Only negative integers get here: -1 gives "invalid value: integer `-1`, expected u64", while
  // 60000.5 is no integer and falls through to the type message.
  if (v.is_number_integer())
    return shell::fail(fmt::format("invalid value: {}, expected u64", shell::describe_json_value(v)));
  return shell::fail(shell::invalid_type(v, "u64"));
}

shell::Status read_credentials(const json& v, std::vector<AllowCredential>& out) {
  if (!v.is_array()) return shell::fail(shell::invalid_type(v, "a sequence"));
  out.clear();
  for (const auto& e : v) {
    // A failure inside a credential is passed on as it stands, so the message names neither the
    // element's position nor the outer key.
    auto c = read_allow_credential(e);
    if (!c) return shell::fail(c.error());
    out.push_back(std::move(*c));
  }
  return {};
}

template <class T>
Result<T> read_record(const json& value, std::string_view struct_name, std::span<const Field<T>> fields) {
  T out;
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // The object's entries come in ascending key order; the first bad value wins.
    for (const auto& [key, v] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (key != fields[i].name) continue;
        if (auto st = fields[i].read(v, out); !st) return shell::fail(st.error());
        seen[i] = true;
      }
    }
    // Runs after the visit and in table order, so with both `challenge` and `rp_id` absent the
    // message names `challenge`.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return shell::fail(fmt::format("missing field `{}`", fields[i].name));
    return out;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n) {
        // Four elements for RegisterOptions run out at index 4, the required `user_name`, and give
        // "invalid length 4"; running out at index 5 or later is accepted.
        if (fields[i].required)
          return shell::fail(
              fmt::format("invalid length {}, expected struct {} with {} elements", n, struct_name, fields.size()));
        break;  // this field and all after it keep their defaults
      }
      if (auto st = fields[i].read(value[i], out); !st) return shell::fail(st.error());
    }
    // Surplus elements are refused only after every field has been read, so a bad value among the
    // fields is reported before the length.
    if (n > fields.size()) return shell::fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    return out;
  }
  return shell::fail(shell::invalid_type(value, fmt::format("struct {}", struct_name)));
}

template <class T>
auto str(std::string T::*m) {
  // The member pointer is captured by value, so the reader stays valid after this call returns.
  return [m](const json& v, T& o) { return read_string(v, o.*m); };
}

// In all three tables the order is the array layout, so moving an entry changes what positional
// input means. Required fields must come before optional ones: the array reader stops at the first
// absent optional field and would not notice a required one behind it.
const Field<AllowCredential> kAllowCredentialFields[] = {
    {"id", true, str(&AllowCredential::id)},
    {"transports", false, [](const json& v, AllowCredential& o) { return read_strings(v, o.transports); }},
};

const Field<RegisterOptions> kRegisterFields[] = {
    {"challenge", true, str(&RegisterOptions::challenge)},
    {"rp_id", true, str(&RegisterOptions::rp_id)},
    {"rp_name", true, str(&RegisterOptions::rp_name)},
    {"user_id", true, str(&RegisterOptions::user_id)},
    {"user_name", true, str(&RegisterOptions::user_name)},
    {"user_display_name", false, str(&RegisterOptions::user_display_name)},
    {"user_verification", false, str(&RegisterOptions::user_verification)},
    {"attestation", false, str(&RegisterOptions::attestation)},
    {"timeout_ms", false, [](const json& v, RegisterOptions& o) { return read_u64(v, o.timeout_ms); }},
    {"exclude_credentials", false,
     [](const json& v, RegisterOptions& o) { return read_credentials(v, o.exclude_credentials); }},
};

const Field<AuthenticateOptions> kAuthenticateFields[] = {
    {"challenge", true, str(&AuthenticateOptions::challenge)},
    {"rp_id", true, str(&AuthenticateOptions::rp_id)},
    {"allow_credentials", false,
     [](const json& v, AuthenticateOptions& o) { return read_credentials(v, o.allow_credentials); }},
    {"user_verification", false, str(&AuthenticateOptions::user_verification)},
    {"timeout_ms", false, [](const json& v, AuthenticateOptions& o) { return read_u64(v, o.timeout_ms); }},
};

}  // namespace

Result<AllowCredential> read_allow_credential(const json& value) {
  return read_record<AllowCredential>(value, "AllowCredential", kAllowCredentialFields);
}
Result<RegisterOptions> read_register_options(const json& value) {
  return read_record<RegisterOptions>(value, "RegisterOptions", kRegisterFields);
}
Result<AuthenticateOptions> read_authenticate_options(const json& value) {
  return read_record<AuthenticateOptions>(value, "AuthenticateOptions", kAuthenticateFields);
}

}  // namespace passkeys
