// Argument readers over arbitrary argument objects: never crash or throw, and
// every answer agrees with the value that was read; a chain of reads keeps its
// first failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "shell/args.hpp"

using shell::json;

namespace {

// Aborting is what makes a broken rule visible to the fuzzer, and unlike assert it stays active in
// builds that define NDEBUG.
void require(bool condition) {
  if (!condition) std::abort();
}

// Only the fixed prefix is compared, since the reason after the colon differs with the value and
// the reader.
bool is_args_error(const std::string& text, const std::string& key) {
  return text.starts_with("invalid args `" + key + "` for command `cmd`: ");
}

void read_all(const json& args, const std::string& key) {
  // A null pointer stands both for arguments that are not an object and for an absent key; the
  // checks below treat the two alike.
  const json* value = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;

  auto text = shell::read_text(args, "cmd", key);
  require(text.has_value() == (value && value->is_string()));
  if (text)
    require(*text == value->get<std::string>());
  else
    require(is_args_error(text.error(), key));

  auto u32 = shell::read_u32(args, "cmd", key);
  if (u32) {
    require(value && (value->is_number_unsigned() || value->is_number_integer()));
    // Comparing as signed 64-bit catches wrap-around: if -1 were accepted as 4294967295, the two
    // sides would differ.
    require(value->get<std::int64_t>() == static_cast<std::int64_t>(*u32));
  } else {
    require(is_args_error(u32.error(), key));
    // An unsigned number may be refused only above the 32-bit maximum: 4294967296 may fail,
    // 4294967295 may not.
    if (value && value->is_number_unsigned()) require(value->get<std::uint64_t>() > 4294967295ull);
  }

  auto i64 = shell::read_i64(args, "cmd", key);
  if (i64) {
    require(value && (value->is_number_integer() || value->is_number_unsigned()));
  } else {
    require(is_args_error(i64.error(), key));
    // is_number_integer is also true for unsigned values, so the second test leaves just those
    // stored as signed, which must always be readable. An unsigned one may fail, as it can exceed
    // the signed range.
    require(!(value && value->is_number_integer() && !value->is_number_unsigned()));
  }

  auto list = shell::read_text_list(args, "cmd", key);
  if (list)
    require(value && value->is_array() && list->size() == value->size());
  else
    require(is_args_error(list.error(), key));

  // An absent key or null must succeed without a text; only a present value of another type may
  // fail.
  auto optional = shell::read_optional_text(args, "cmd", key);
  if (optional)
    require(optional->has_value() == (value && value->is_string()));
  else
    require(value && !value->is_null() && !value->is_string());

  auto u64 = shell::read_u64(args, "cmd", key);
  if (u64)
    require(value && (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0)));
  else
    require(is_args_error(u64.error(), key));

  auto f64 = shell::read_f64(args, "cmd", key);
  // Integers count as numbers here too, so 5 must be readable as well as 5.5.
  require(f64.has_value() == (value && value->is_number()));
  if (!f64) require(is_args_error(f64.error(), key));

  // The description is thrown away; the call is made just to show that it survives the value.
  if (value) (void)shell::describe_json_value(*value);
}

// Reads every key of the object with a reader chosen by the input: the chain
// stops at its first failure and reports exactly that one.
void read_chain(const json& args, std::string_view kinds) {
  if (!args.is_object()) return;
  plugin_args::Reader reader(args, "cmd");
  std::string first_error;
  std::size_t i = 0;
  for (auto it = args.begin(); it != args.end(); ++it, ++i) {
    const std::string key = it.key();
    // The input bytes are reused in a cycle: with two bytes, the third key takes the first byte
    // again. The fallback 't' is 116, and 116 % 5 picks the u32 reader.
    const char kind = kinds.empty() ? 't' : kinds[i % kinds.size()];
    std::string alone;  // the failure of the same read on its own
    // Generic because each reader returns a different result type; an empty `alone` afterwards
    // means that the read succeeded.
    auto note = [&](const auto& result) {
      if (!result) alone = result.error();
    };
    // Where char is signed, a byte above 127 can leave a negative remainder, which lands in the
    // default case.
    switch (kind % 5) {
      case 0:
        (void)reader.text(key);
        note(shell::read_text(args, "cmd", key));
        break;
      case 1:
        (void)reader.u32(key);
        note(shell::read_u32(args, "cmd", key));
        break;
      case 2:
        (void)reader.u64(key);
        note(shell::read_u64(args, "cmd", key));
        break;
      case 3:
        (void)reader.f64(key);
        note(shell::read_f64(args, "cmd", key));
        break;
      default:
        (void)reader.optional_text(key);
        note(shell::read_optional_text(args, "cmd", key));
        break;
    }
    if (!alone.empty() && first_error.empty()) first_error = alone;
  }
  require(reader.ok() == first_error.empty());
  if (!reader.ok()) require(reader.error() == first_error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  json args = json::parse(input, nullptr, /*allow_exceptions=*/false);
  // Input that is not JSON still gets used, as a string under "k"; empty input takes this path
  // too.
  if (args.is_discarded()) args = json{{"k", input}};
  read_all(args, "k");
  read_all(args, "");
  // The object's own first key guarantees a read of a value that is present.
  if (args.is_object() && !args.empty()) read_all(args, args.begin().key());
  read_chain(args, input);
  return 0;
}
