#pragma once
// Reads a command's arguments one key after another through the shell's readers;
// the first failure is kept and every later read is skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/args.hpp"
#include "shell/json.hpp"

namespace plugin_args {

using shell::invalid_type;
using shell::json;

class Reader {
 public:
  Reader(const json& args, std::string command) : args_(args), command_(std::move(command)) {}

  std::optional<std::string> text(std::string_view key) { return take(shell::read_text(args_, command_, key)); }
  std::optional<std::vector<std::string>> texts(std::string_view key) {
    return take(shell::read_text_list(args_, command_, key));
  }
  // Absent or null gives none; check ok() to tell none from a failure.
  std::optional<std::string> optional_text(std::string_view key) {
    auto r = take(shell::read_optional_text(args_, command_, key));
    return r ? *r : std::nullopt;
  }
  std::optional<std::uint32_t> u32(std::string_view key) { return take(shell::read_u32(args_, command_, key)); }
  std::optional<std::int64_t> i64(std::string_view key) { return take(shell::read_i64(args_, command_, key)); }
  std::optional<std::uint64_t> u64(std::string_view key) { return take(shell::read_u64(args_, command_, key)); }
  std::optional<double> f64(std::string_view key) { return take(shell::read_f64(args_, command_, key)); }

  // Any JSON value; absent gives null.
  json any(std::string_view key) const {
    if (error_ || !args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? json(nullptr) : *it;
  }
  // Present (null included) or a missing-key failure.
  const json* required(std::string_view key) {
    if (error_) return nullptr;
    if (args_.is_object()) {
      auto it = args_.find(key);
      if (it != args_.end()) return &*it;
    }
    fail(key, "command " + command_ + " missing required key " + std::string(key));
    return nullptr;
  }
  // A failure of a reader of another kind (records) for `key`.
  void fail(std::string_view key, std::string_view reason) {
    if (!error_) error_ = shell::invalid_args(command_, key, reason);
  }

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }

 private:
  template <class T>
  std::optional<T> take(shell::Result<T> r) {
    if (error_) return std::nullopt;
    if (!r) {
      error_ = r.error();
      return std::nullopt;
    }
    return std::move(*r);
  }

  const json& args_;
  std::string command_;
  std::optional<std::string> error_;
};

}  // namespace plugin_args
