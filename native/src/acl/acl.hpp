#pragma once
// The program's permission table (one manifest per plug-in key) and the grants
// of window "main", handed to the shell's authority at start.
#include <string>
#include <vector>

#include "shell/authority.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace orva::acl {

// Every manifest, keys in ascending byte order.
shell::PermissionTable permission_table();

// The grants the shell enforces for the page: 126 commands of window "main",
// local origin only, and the opener's global scope.
shell::ResolvedGrants main_grants();

// A named set of permission references granted to windows by label pattern.
struct Capability {
  std::string identifier;
  bool local_only = true;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // "<plugin key>:<identifier>"
};

// What main_grants() is the resolution of; kept so a test can prove the two agree.
Capability main_capability();

// Expands permission references through the table: "key:default" is the
// manifest's default set, sets expand recursively, each command of an
// allow/deny list becomes "plugin:<plugin>|<command>" ("core:<group>" names the
// plug-in <group>), and scopes of resolved permissions join the plug-in's global scope.
shell::Result<shell::ResolvedGrants> resolve(const shell::PermissionTable& table,
                                             const std::vector<Capability>& capabilities);

// "allow-get-capture-status" for get_capture_status.
std::string permission_name(std::string_view prefix, std::string_view command);

}  // namespace orva::acl
