#pragma once
// Permission model: manifests of named permissions per plug-in, and the
// resolved grants that decide every "plugin:" call.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<json>> scope_allow;
  std::optional<std::vector<json>> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // references
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

using PermissionTable = std::map<std::string, Manifest>;

struct GrantEntry {
  bool local_only = true;             // calls from the program's own pages only
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
};

struct Scope {
  std::vector<json> allow;
  std::vector<json> deny;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // "plugin:x|y" -> entries
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::string, Scope> global_scopes;  // plug-in key -> scope
};

class Authority {
 public:
  Authority() = default;
  Authority(PermissionTable table, ResolvedGrants grants);

  // Fails with "Command {} not allowed by ACL".
  Status check(const std::string& command, const std::string& window, const std::string& webview, bool local) const;
  const Scope* global_scope(const std::string& plugin) const;
  const PermissionTable& table() const { return table_; }
  const ResolvedGrants& grants() const { return grants_; }

 private:
  PermissionTable table_;
  ResolvedGrants grants_;
};

}  // namespace shell
