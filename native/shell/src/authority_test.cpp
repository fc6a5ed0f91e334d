/*
 * Tests the access decisions of Authority and its lookup of plugin scopes. make() builds one set
 * of grants, in which each command shows a different rule, and the table in Decisions calls them
 * from various windows, web views and origins. An Authority without grants is tested apart.
 */
#include "shell/authority.hpp"

#include <gtest/gtest.h>

using shell::Authority;
using shell::GrantEntry;
using shell::ResolvedGrants;

namespace {

// An entry for local pages only, with one window pattern and no web view pattern.
GrantEntry local_window(std::string pattern) { return GrantEntry{true, {std::move(pattern)}, {}}; }

Authority make() {
  ResolvedGrants g;
  g.allowed["plugin:sql|execute"] = {local_window("main")};
  g.allowed["plugin:tray|new"] = {local_window("main"), local_window("main")};
  g.allowed["plugin:fs|read_file"] = {local_window("tool-*")};
  g.allowed["plugin:event|emit"] = {GrantEntry{false, {"main"}, {}}};
  // With no window pattern, the web view alone decides; "?" stands for exactly one character, so
  // "preview1" matches and "preview12" does not.
  g.allowed["plugin:web|view"] = {GrantEntry{true, {}, {"preview?"}}};
  g.allowed["plugin:fs|remove"] = {local_window("*")};
  // Overlaps the "*" grant above: "main" matches both maps and is refused, while "side" matches
  // only the grant and is allowed.
  g.denied["plugin:fs|remove"] = {local_window("main")};
  g.global_scopes["opener"] = {{{{"url", "https://*"}}}, {}};
  return Authority({}, std::move(g));
}

// One call and its expected outcome; `local` tells whether it comes from the program's own pages.
struct Call {
  const char* command;
  const char* window;
  const char* webview;
  bool local;
  bool allowed;
};

TEST(Authority, Decisions) {
  const Call calls[] = {
      {"plugin:sql|execute", "main", "main", true, true},
      {"plugin:sql|execute", "other", "main", true, false},  // label decides, not the view
      {"plugin:sql|execute", "main ", "main", true, false},  // no trimming
      {"plugin:sql|execute", "Main", "main", true, false},   // no case folding
      {"plugin:sql|execute", "main", "main", false, false},  // remote origin
      {"plugin:sql|executes", "main", "main", true, false},  // no prefix match
      {"plugin:tray|new", "main", "main", true, true},       // duplicate entries harmless
      {"plugin:tray|new", "x", "x", true, false},
      {"plugin:fs|read_file", "tool-1", "", true, true},  // glob on the label
      {"plugin:fs|read_file", "main", "", true, false},
      {"plugin:event|emit", "main", "", false, true},      // entry open to remote pages
      {"plugin:web|view", "any", "preview1", true, true},  // web-view pattern
      {"plugin:web|view", "any", "preview12", true, false},
      {"plugin:fs|remove", "main", "", true, false},  // denial wins
      {"plugin:fs|remove", "side", "", true, true},
      {"plugin:nothing|here", "main", "", true, false},
      {"", "main", "", true, false},
  };
  Authority a = make();
  for (const Call& c : calls) {
    // Names the row in a failure message, since the checks in the loop are the same for all of
    // them.
    SCOPED_TRACE(std::string(c.command) + " from " + c.window);
    auto r = a.check(c.command, c.window, c.webview, c.local);
    EXPECT_EQ(r.has_value(), c.allowed);
    // An error exists only on refusal, and its text must carry the command exactly as asked, even
    // when that is empty.
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// Having no grants means refusal, not free access, and a scope lookup gives null.
TEST(Authority, EmptyAuthorityRefusesEverything) {
  Authority a;
  EXPECT_EQ(a.check("plugin:sql|load", "main", "main", true).error(), "Command plugin:sql|load not allowed by ACL");
  EXPECT_EQ(a.global_scope("opener"), nullptr);
}

TEST(Authority, GlobalScope) {
  Authority a = make();
  const shell::Scope* scope = a.global_scope("opener");
  ASSERT_NE(scope, nullptr);
  ASSERT_EQ(scope->allow.size(), 1u);
  EXPECT_EQ(scope->allow[0].at("url"), "https://*");
  // "fs" has command grants in make() but no global scope: the two are kept apart.
  EXPECT_EQ(a.global_scope("fs"), nullptr);
}

}  // namespace
