// libFuzzer entry over the minisign parsers: any input must parse or fail cleanly.
// The input is split at the first NUL into a public key and a signature; when both
// parse, verification runs over the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nul = input.find('\0');
  auto first = input.substr(0, nul);
  auto rest = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  auto key = shell::minisign::parse_public_key(first);
  auto sig = shell::minisign::parse_signature(first);
  if (!rest.empty()) {
    auto nul2 = rest.find('\0');
    auto sig2 = shell::minisign::parse_signature(rest.substr(0, nul2));
    if (key && sig2) {
      auto payload = nul2 == std::string_view::npos ? std::string_view() : rest.substr(nul2 + 1);
      (void)shell::minisign::verify(*key, *sig2,
                                    {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    }
  }
  (void)sig;
  return 0;
}
