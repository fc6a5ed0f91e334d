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

}  // namespace shell
