#include "shell/url.hpp"

#include <cctype>
#include <charconv>

namespace shell {

// By hand: GLib's split (g_uri_split, even with its components left encoded) escapes every byte
// outside ASCII in the host and path ("odd-\xFF" becomes "odd-%FF"), where a link a second start
// hands over keeps its bytes as they came.
std::optional<Url> Url::parse(std::string_view text) {
  Url u;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  auto rest = text.substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    auto pc = authority.rfind(':');
    // An IPv6 address's own colons stand inside its brackets; a port follows them.
    const auto bracket = authority.rfind(']');
    if (pc != std::string_view::npos && (bracket == std::string_view::npos || pc > bracket)) {
      auto port_text = authority.substr(pc + 1);
      if (!port_text.empty()) {
        unsigned port = 0;
        auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (ec != std::errc() || p != port_text.data() + port_text.size() || port > 65535) return std::nullopt;
        u.port = static_cast<std::uint16_t>(port);
      }
      authority = authority.substr(0, pc);
    }
    for (char c : authority) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '<' || c == '>') return std::nullopt;
      u.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    u.path = rest.empty() ? "/" : std::string(rest);
  } else {
    u.path = std::string(rest);
  }
  return u;
}

std::string Url::to_string() const {
  std::string s = scheme + ":";
  if (!host.empty()) {
    s += "//" + host;
    if (port) s += ":" + std::to_string(*port);
  }
  s += path;
  if (!query.empty()) s += "?" + query;
  if (!fragment.empty()) s += "#" + fragment;
  return s;
}

}  // namespace shell
