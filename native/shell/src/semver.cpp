/*
 * Reads version text into three numbers with optional pre-release and build strings, writes it
 * back, and orders two versions. parse() cuts the text from the right, first the build, then the
 * pre-release, which leaves the dotted numbers. The comparison splits the pre-release at its dots
 * again; the build is kept for to_string() and takes no part in the order.
 */
#include "shell/semver.hpp"

#include <cctype>
#include <charconv>
#include <vector>

namespace shell {
namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
  // A leading zero is refused unless the number is just "0": "0" passes, "01" does not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Overflow shows in ec, and a leftover character shows in p: "2x" stops before the x and fails.
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_ident_list(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // With <= a trailing dot gets one more round: "a." ends with start at 2, finds an empty part and
  // is refused.
  while (start <= s.size()) {
    auto dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_ident_list(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // The build is already gone, so the dash in "1.2.3+a-b" is not taken for the start of a
  // pre-release.
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_ident_list(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto parts = split_dots(text);
  if (parts.size() != 3) return std::nullopt;
  if (!parse_number(parts[0], v.major) || !parse_number(parts[1], v.minor) || !parse_number(parts[2], v.patch))
    return std::nullopt;
  return v;
}

std::string SemVer::to_string() const {
  auto s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  if (pre.empty() || o.pre.empty()) {
    if (pre.empty() && o.pre.empty()) return std::strong_ordering::equal;
    // A release ranks above its own pre-releases: 1.2.3 is greater than 1.2.3-alpha.
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  auto a = split_dots(pre), b = split_dots(o.pre);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    // Two numbers compare by value, so 2 comes before 10, and a number ranks below text.
    if (an && bn) {
      std::uint64_t x = 0, y = 0;
      std::from_chars(a[i].data(), a[i].data() + a[i].size(), x);
      std::from_chars(b[i].data(), b[i].data() + b[i].size(), y);
      if (auto c = x <=> y; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // The shared parts are all equal, so the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace shell
