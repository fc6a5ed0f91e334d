#pragma once
#include <string>
#include <string_view>

namespace shell {

// Percent-decodes; an invalid sequence is replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace shell
