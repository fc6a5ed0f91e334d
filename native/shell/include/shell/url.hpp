/*
 * An absent port stays distinct from port 0, and parse can yield no value, so callers check both.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Minimal absolute URL split (scheme://host[:port]/path?query#fragment).
struct Url {
  std::string scheme, host, path, query, fragment;
  std::optional<std::uint16_t> port;
  static std::optional<Url> parse(std::string_view text);
  std::string to_string() const;
};

}  // namespace shell
