/*
 * Decides whether a window or web view may call a command, from grants resolved beforehand.
 * check() looks the command up by its exact name in the denied map, then in the allowed one; glob
 * patterns apply only to the window and web view labels.
 */
#include "shell/authority.hpp"

#include <fmt/format.h>

#include "shell/glob.hpp"

namespace shell {
namespace {

// A match on either label is enough, so an entry with both lists empty admits nobody.
bool entry_matches(const GrantEntry& entry, const std::string& window, const std::string& webview, bool local) {
  // An entry meant for the program's own pages never admits another origin.
  if (entry.local_only && !local) return false;
  for (const auto& pattern : entry.windows)
    if (glob_match(pattern, window)) return true;
  for (const auto& pattern : entry.webviews)
    if (glob_match(pattern, webview)) return true;
  return false;
}

bool any_matches(const std::map<std::string, std::vector<GrantEntry>>& grants, const std::string& command,
                 const std::string& window, const std::string& webview, bool local) {
  auto it = grants.find(command);
  if (it == grants.end()) return false;
  for (const auto& entry : it->second)
    if (entry_matches(entry, window, webview, local)) return true;
  return false;
}

}  // namespace

Authority::Authority(PermissionTable table, ResolvedGrants grants)
    : table_(std::move(table)), grants_(std::move(grants)) {}

Status Authority::check(const std::string& command, const std::string& window, const std::string& webview,
                        bool local) const {
  // Denials win over grants; a command nobody granted is refused outright.
  if (any_matches(grants_.denied, command, window, webview, local) ||
      !any_matches(grants_.allowed, command, window, webview, local))
    return fail(fmt::format("Command {} not allowed by ACL", command));
  return {};
}

// Null when the plugin has no scope; otherwise the pointer leads into this object's own grants and
// must not outlive it.
const Scope* Authority::global_scope(const std::string& plugin) const {
  auto it = grants_.global_scopes.find(plugin);
  return it == grants_.global_scopes.end() ? nullptr : &it->second;
}

}  // namespace shell
