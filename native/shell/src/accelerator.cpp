/*
 * Turns shortcut text such as "CmdOrCtrl+Shift+A" into a GDK key value and a modifier mask.
 * parse_accelerator splits the text at plus signs, looks up the last part as the key and each part
 * before it as a modifier. The lookups answer nullopt for a word they do not know, which the
 * parser turns into an error quoting the text.
 */
#include "shell/accelerator.hpp"

#include <fmt/format.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace shell {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Matches exactly, so the caller must pass the word in lower case.
std::optional<unsigned> modifier_bit(const std::string& word) {
  // "CmdOrCtrl" and its spellings stand for Ctrl on this platform.
  static const std::pair<const char*, unsigned> table[] = {
      {"cmdorctrl", GDK_CONTROL_MASK},    {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmdorcontrol", GDK_CONTROL_MASK}, {"commandorctrl", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},         {"control", GDK_CONTROL_MASK},
      {"cmd", GDK_CONTROL_MASK},          {"command", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},          {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},          {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  };
  for (auto& [name, bit] : table)
    if (word == name) return bit;
  return std::nullopt;
}

std::optional<unsigned> key_value(std::string_view word) {
  if (word.size() == 1) {
    unsigned char c = static_cast<unsigned char>(word[0]);
    // Letters give the lower-case key whatever their case: "A" and "a" both become GDK_KEY_a, and
    // Shift counts only when written as a modifier.
    if (std::isalpha(c)) return gdk_unicode_to_keyval(std::tolower(c));
    // isgraph leaves out the blank, so a space character is refused and the key must be written
    // "Space".
    if (std::isgraph(c)) return gdk_unicode_to_keyval(c);
    return std::nullopt;
  }
  auto w = lower(word);
  static const std::pair<const char*, unsigned> table[] = {
      {"space", GDK_KEY_space},
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"tab", GDK_KEY_Tab},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},
      {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},
      {"arrowleft", GDK_KEY_Left},
      {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},
  };
  for (auto& [name, key] : table)
    if (w == name) return key;
  // At most two digits follow the "f", so n cannot overflow; a lone "f" was already handled as a
  // letter.
  if (w.size() >= 2 && w.size() <= 3 && w[0] == 'f') {
    int n = 0;
    for (char c : w.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // The function keys have consecutive values: "F11" gives n = 11 and GDK_KEY_F1 + 10. "F0" and
    // "F25" fall through to nullopt.
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  acc.text = std::string(text);
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    // A plus separates only when a part has been collected. In "Ctrl++" the first ends "Ctrl" and
    // the second, finding cur empty, becomes the key.
    if (c == '+' && !cur.empty()) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);  // a trailing "+" is the key itself ("Ctrl++")
  // Both "" and "Ctrl+" end up here with an empty last part.
  if (parts.empty() || parts.back().empty()) return fail(fmt::format("invalid accelerator \"{}\": no key", text));
  // Stops before the last part, so a key in any earlier place, as in "Alt+Space+Ctrl", fails as an
  // unknown modifier.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(lower(parts[i]));
    if (!bit) return fail(fmt::format("invalid accelerator \"{}\": unknown modifier \"{}\"", text, parts[i]));
    acc.mods |= *bit;
  }
  auto key = key_value(parts.back());
  if (!key) return fail(fmt::format("invalid accelerator \"{}\": unknown key \"{}\"", text, parts.back()));
  acc.key = *key;
  return acc;
}

}  // namespace shell
