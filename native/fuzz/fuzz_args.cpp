// Argument readers over arbitrary argument objects: never crash, and every
// answer agrees with the value that was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "shell/args.hpp"

using shell::json;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_args_error(const std::string& text, const std::string& key) {
  return text.starts_with("invalid args `" + key + "` for command `cmd`: ");
}

void read_all(const json& args, const std::string& key) {
  const json* value = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;

  auto text = shell::read_text(args, "cmd", key);
  require(text.has_value() == (value && value->is_string()));
  if (text) require(*text == value->get<std::string>());
  else require(is_args_error(text.error(), key));

  auto u32 = shell::read_u32(args, "cmd", key);
  if (u32) {
    require(value && (value->is_number_unsigned() || value->is_number_integer()));
    require(value->get<std::int64_t>() == static_cast<std::int64_t>(*u32));
  } else {
    require(is_args_error(u32.error(), key));
    if (value && value->is_number_unsigned()) require(value->get<std::uint64_t>() > 4294967295ull);
  }

  auto i64 = shell::read_i64(args, "cmd", key);
  if (i64) {
    require(value && (value->is_number_integer() || value->is_number_unsigned()));
  } else {
    require(is_args_error(i64.error(), key));
    require(!(value && value->is_number_integer() && !value->is_number_unsigned()));
  }

  auto list = shell::read_text_list(args, "cmd", key);
  if (list) require(value && value->is_array() && list->size() == value->size());
  else require(is_args_error(list.error(), key));

  auto optional = shell::read_optional_text(args, "cmd", key);
  if (optional) require(optional->has_value() == (value && value->is_string()));
  else require(value && !value->is_null() && !value->is_string());

  if (value) (void)shell::describe_json_value(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  json args = json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = json{{"k", input}};
  read_all(args, "k");
  read_all(args, "");
  if (args.is_object() && !args.empty()) read_all(args, args.begin().key());
  return 0;
}
