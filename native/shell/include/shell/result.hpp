#pragma once
// Errors cross layers as values: a command either yields T or a one-line text.
#include <expected>
#include <string>

namespace shell {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace shell
