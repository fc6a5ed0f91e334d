#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Semantic version (major.minor.patch[-pre][+build]); build metadata is kept
// but ignored in comparisons, a pre-release sorts before its release.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Minimal absolute URL split (scheme://host[:port]/path?query#fragment).
struct Url {
  std::string scheme, host, path, query, fragment;
  std::optional<std::uint16_t> port;
  static std::optional<Url> parse(std::string_view text);
  std::string to_string() const;
};

// Text glob: '*' any run, '?' one character, no special meaning for '/'.
bool glob_match(std::string_view pattern, std::string_view text);
// Percent-decodes; an invalid sequence is replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace shell
