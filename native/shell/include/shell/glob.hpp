#pragma once
#include <string_view>

namespace shell {

// Text glob: '*' any run, '?' one character, no special meaning for '/'.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
