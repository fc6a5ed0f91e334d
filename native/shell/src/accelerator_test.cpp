/*
 * Checks parse_accelerator with a table of texts and their expected key and mask, then with texts
 * it must refuse.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "shell/accelerator.hpp"

using shell::parse_accelerator;

TEST(AcceleratorSyntax, ReadsTheMenuAndShortcutSyntax) {
  struct Case {
    const char* text;
    unsigned key;
    unsigned mods;
  };
  const Case ok[] = {
      {"CmdOrCtrl+1", GDK_KEY_1, GDK_CONTROL_MASK}, {"CmdOrCtrl+Shift+A", GDK_KEY_a, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Alt+Space", GDK_KEY_space, GDK_MOD1_MASK},  {"CommandOrControl+Q", GDK_KEY_q, GDK_CONTROL_MASK},
      {"Super+F11", GDK_KEY_F11, GDK_SUPER_MASK},   {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
  };
  for (const auto& c : ok) {
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->key, c.key) << c.text;
    EXPECT_EQ(a->mods, c.mods) << c.text;
  }
  // In turn: no text, no key, unknown modifier, unknown key, function key above 24, and a key
  // where a modifier belongs.
  for (const char* bad : {"", "Ctrl+", "Hyper+A", "Ctrl+Nope", "F25", "Alt+Space+Ctrl"})
    EXPECT_FALSE(parse_accelerator(bad)) << bad;
}
