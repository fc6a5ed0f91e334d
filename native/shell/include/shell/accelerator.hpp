#pragma once
// Key combinations as the menus and the global shortcuts write them.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// A key combination: "CmdOrCtrl+Shift+A", "Alt+Space" ("CmdOrCtrl" is Ctrl here).
struct Accelerator {
  unsigned key = 0;   // GDK key value
  unsigned mods = 0;  // GdkModifierType bits
  std::string text;   // as written
  bool operator==(const Accelerator&) const = default;
};
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace shell
