/*
 * Checks the permission table, the written-out grants of window "main" and the resolver against
 * one another, then the decisions that follow from them. The table tests pin keys and contents of
 * the manifests, and the grant tests count the listed entries and compare them with what the
 * capability resolves to. The authority tests build a shell::Authority from the table and the
 * grants and ask it about single commands. Each test builds its own data, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "acl.hpp"
#include "shell/glob.hpp"

using shell::json;

namespace {

TEST(PermissionTable, Keys) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : orva::acl::permission_table()) keys.push_back(key);
  // Compared element by element, so a new manifest's key has to go in at its sorted place: "core"
  // before "core:app", and "core:window" before "deep-link".
  const std::vector<std::string> want = {
      "audio-capture",   "contacts",    "core",      "core:app",       "core:event",
      "core:image",      "core:menu",   "core:path", "core:resources", "core:tray",
      "core:webview",    "core:window", "deep-link", "dialog",         "fs",
      "global-shortcut", "healthkit",   "log",       "messages",       "notification",
      "opener",          "passkeys",    "sql",       "updater",        "vault"};
  EXPECT_EQ(keys, want);
}

TEST(PermissionTable, OwnPluginsFollowTheNamingRule) {
  // The commands of a plug-in must stand in the order in which their hyphenated names sort,
  // because want_ids is built in this order and compared with the manifest's iteration order.
  const std::map<std::string, std::vector<std::string>> own = {
      {"audio-capture", {"get_capture_status", "pause_capture", "resume_capture", "start_capture", "stop_capture"}},
      {"contacts", {"request_contacts_permission", "search_contacts"}},
      {"healthkit", {"query_health_data", "request_health_authorization"}},
      {"messages", {"open_message_compose"}},
      {"passkeys", {"passkey_authenticate", "passkey_is_available", "passkey_register"}},
  };
  auto table = orva::acl::permission_table();
  for (const auto& [key, commands] : own) {
    SCOPED_TRACE(key);
    const shell::Manifest& m = table.at(key);
    // Without a default set or named sets, a capability can only grant these plug-ins permission
    // by permission; "passkeys:default" is an error, as Resolve.Failures shows.
    EXPECT_FALSE(m.default_set.has_value());
    EXPECT_TRUE(m.permission_sets.empty());
    std::vector<std::string> ids, want_ids;
    for (const auto& [id, permission] : m.permissions) {
      ids.push_back(id);
      EXPECT_EQ(permission.identifier, id);
      // With no scope on either side, granting one of these adds nothing to the plug-in's global
      // scope.
      EXPECT_FALSE(permission.scope_allow || permission.scope_deny);
    }
    for (const auto& c : commands) want_ids.push_back(orva::acl::permission_name("allow", c));
    for (const auto& c : commands) want_ids.push_back(orva::acl::permission_name("deny", c));
    EXPECT_EQ(ids, want_ids);  // all allow- before all deny-, each alphabetical
    for (const auto& c : commands) {
      const auto& allow = m.permissions.at(orva::acl::permission_name("allow", c));
      const auto& deny = m.permissions.at(orva::acl::permission_name("deny", c));
      // Each permission carries exactly one command, under its name with underscores; only the
      // permission's identifier has hyphens.
      EXPECT_EQ(allow.allow_commands, std::vector<std::string>{c});
      EXPECT_TRUE(allow.deny_commands.empty());
      EXPECT_TRUE(deny.allow_commands.empty());
      EXPECT_EQ(deny.deny_commands, std::vector<std::string>{c});
    }
  }
  // Spelled out by hand: the loop above builds its expected names with permission_name(), so a
  // mistake shared by that function and the table would go unnoticed there.
  EXPECT_TRUE(table.at("healthkit").permissions.contains("allow-request-health-authorization"));
  EXPECT_TRUE(table.at("audio-capture").permissions.contains("deny-get-capture-status"));
}

TEST(PermissionTable, CoreDefaultSet) {
  auto table = orva::acl::permission_table();
  const shell::Manifest& core = table.at("core");
  // The core manifest holds nothing but references to its groups' default sets, so "core:default"
  // takes effect only through the recursion in resolve().
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.permission_sets.empty());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(MainGrants, Counts) {
  auto grants = orva::acl::main_grants();
  std::size_t entries = 0;
  std::set<std::string> doubled;
  for (const auto& [command, list] : grants.allowed) {
    entries += list.size();
    // A list has two entries when two permissions of the capability grant the same command.
    if (list.size() == 2) doubled.insert(command);
    EXPECT_LE(list.size(), 2u) << command;
    for (const auto& entry : list) {
      EXPECT_TRUE(entry.local_only);
      EXPECT_EQ(entry.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webviews.empty());
    }
  }
  EXPECT_EQ(grants.allowed.size(), 126u);
  // Entries, not commands: 126 commands, of which 12 of tray and 2 of notification are listed
  // twice, give 126 + 14 = 140.
  EXPECT_EQ(entries, 140u);
  EXPECT_EQ(doubled.size(), 14u);
  EXPECT_TRUE(doubled.contains("plugin:tray|set_tooltip"));
  EXPECT_TRUE(doubled.contains("plugin:notification|request_permission"));
  EXPECT_TRUE(doubled.contains("plugin:notification|is_permission_granted"));
  // notify is granted once, so it must not show up among the doubled commands.
  EXPECT_FALSE(doubled.contains("plugin:notification|notify"));
  EXPECT_TRUE(grants.denied.empty());
  ASSERT_EQ(grants.global_scopes.size(), 1u);
  // The dumped text also pins the order of the patterns, not just which ones there are.
  EXPECT_EQ(json(grants.global_scopes.at("opener").allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(grants.global_scopes.at("opener").deny.empty());
}

// The written-out grants are what the capability resolves to through the
// manifests, entry for entry, so the two cannot drift apart.
TEST(MainGrants, AreTheResolvedCapability) {
  auto resolved = orva::acl::resolve(orva::acl::permission_table(), {orva::acl::main_capability()});
  // Must stop the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  auto listed = orva::acl::main_grants();
  // Each list is reduced to its length, so a command granted twice has to come out of the resolver
  // twice as well.
  std::map<std::string, std::size_t> a, b;
  for (const auto& [c, l] : resolved->allowed) a[c] = l.size();
  for (const auto& [c, l] : listed.allowed) b[c] = l.size();
  EXPECT_EQ(a, b);
  EXPECT_TRUE(resolved->denied.empty());
  ASSERT_EQ(resolved->global_scopes.size(), 1u);
  EXPECT_EQ(json(resolved->global_scopes.at("opener").allow), json(listed.global_scopes.at("opener").allow));
}

TEST(Resolve, Failures) {
  auto table = orva::acl::permission_table();
  // Wraps one reference in a capability and returns the error text, or "resolved" on success, so
  // both outcomes can be compared as strings.
  auto bad = [&](std::string reference) {
    auto r = orva::acl::resolve(table, {orva::acl::Capability{"c", true, {"main"}, {std::move(reference)}}});
    return r ? std::string("resolved") : r.error();
  };
  EXPECT_EQ(bad("nothing:default"), "unknown plug-in nothing in permission nothing:default");
  EXPECT_EQ(bad("sql:allow-drop"), "unknown permission sql:allow-drop");
  EXPECT_EQ(bad("passkeys:default"), "plug-in passkeys has no default permission set");
  // A deny permission is a valid reference too; its commands go to the denied grants.
  EXPECT_EQ(bad("sql:deny-execute"), "resolved");

  // Two sets that name each other. The names have no colon, so they are looked up in manifest x
  // itself, and the walk goes a, b, a and so on until the depth limit in resolve() ends it.
  shell::PermissionTable loop;
  loop["x"].permission_sets["a"] = shell::PermissionSet{"a", {"b"}};
  loop["x"].permission_sets["b"] = shell::PermissionSet{"b", {"a"}};
  EXPECT_FALSE(orva::acl::resolve(loop, {orva::acl::Capability{"c", true, {"main"}, {"x:a"}}}).has_value());
}

TEST(MainAuthority, GrantedAndRefused) {
  shell::Authority authority(orva::acl::permission_table(), orva::acl::main_grants());
  struct Row {
    const char* command;
    bool allowed;
  };
  // The refused rows mix commands that merely lack a grant with names that no plug-in has; both
  // must be refused alike.
  const Row rows[] = {
      {"plugin:sql|execute", true},
      {"plugin:sql|load", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit_to", true},
      {"plugin:opener|open_url", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:dialog|open", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:deep-link|get_current", true},
      {"plugin:resources|close", true},
      {"plugin:tray|set_tooltip", true},
      {"plugin:window|start_dragging", true},
      {"plugin:app|shell_version", true},
      {"plugin:passkeys|passkey_register", false},
      {"plugin:contacts|search_contacts", false},
      {"plugin:healthkit|request_health_authorization", false},
      {"plugin:audio-capture|get_capture_status", false},
      {"plugin:messages|open_message_compose", false},
      {"plugin:vault|initialize", false},
      {"plugin:log|log", false},
      {"plugin:fs|write_text_file", false},
      {"plugin:fs|remove", false},
      {"plugin:fs|watch", false},
      {"plugin:dialog|save", false},
      {"plugin:dialog|message", false},
      {"plugin:dialog|confirm", false},
      {"plugin:opener|open_path", false},
      {"plugin:deep-link|register", false},
      {"plugin:global-shortcut|unregister_all", false},
      {"plugin:app|app_hide", false},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:webview|clear_all_browsing_data", false},
      {"plugin:core:app|version", false},  // the group's key is no plug-in name
      {"start_meeting_capture", false},    // own commands never go through the grants
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    auto r = authority.check(row.command, "main", "main", true);
    EXPECT_EQ(r.has_value(), row.allowed);
    if (!r) {
      // The text names the command as it was asked for and gives no reason, so it is the same for
      // every refused row.
      EXPECT_EQ(r.error(), std::string("Command ") + row.command + " not allowed by ACL");
    }
  }
}

TEST(MainAuthority, OnlyWindowMainAndOnlyLocalPages) {
  shell::Authority authority(orva::acl::permission_table(), orva::acl::main_grants());
  EXPECT_TRUE(authority.check("plugin:sql|execute", "main", "main", true).has_value());
  EXPECT_EQ(authority.check("plugin:sql|execute", "settings", "settings", true).error(),
            "Command plugin:sql|execute not allowed by ACL");
  // The window label decides here: the granted pattern "main" has no wildcard, so it does not
  // match "main2" as a prefix.
  EXPECT_FALSE(authority.check("plugin:sql|execute", "main2", "main", true).has_value());
  // The last argument says whether the page is local; the entries are local_only, so the right
  // window does not help a remote page.
  EXPECT_FALSE(authority.check("plugin:sql|execute", "main", "main", false).has_value());
  // Twice-granted commands decide exactly like the others.
  EXPECT_TRUE(authority.check("plugin:tray|new", "main", "main", true).has_value());
  // A second entry for the same window must not widen the grant to other windows or to remote
  // pages.
  EXPECT_FALSE(authority.check("plugin:tray|new", "other", "other", true).has_value());
  EXPECT_FALSE(authority.check("plugin:tray|new", "main", "main", false).has_value());
}

// The opener matches an address against its global scope by glob.
TEST(MainAuthority, OpenerScope) {
  shell::Authority authority(orva::acl::permission_table(), orva::acl::main_grants());
  const shell::Scope* scope = authority.global_scope("opener");
  // Must stop the test on null, because the lambda below reads through the pointer.
  ASSERT_NE(scope, nullptr);
  auto allowed = [&](std::string_view url) {
    // One matching pattern is enough. The deny list is not asked, as MainGrants.Counts pins it to
    // be empty.
    for (const auto& v : scope->allow)
      if (shell::glob_match(v.at("url").get<std::string>(), url)) return true;
    return false;
  };
  for (auto url : {"https://example.org/a/b?c=d", "http://127.0.0.1:8080/", "mailto:me@example.org", "tel:+4912345"})
    EXPECT_TRUE(allowed(url)) << url;
  for (auto url : {"file:///etc/passwd", "ftp://example.org/x", "javascript:alert(1)", "HTTPS://example.org",
                   " https://example.org", "httpsx://a"})
    EXPECT_FALSE(allowed(url)) << url;
  // fs has granted commands but no scope among the grants, and that is reported as null, not as an
  // empty scope.
  EXPECT_EQ(authority.global_scope("fs"), nullptr);
}

}  // namespace
