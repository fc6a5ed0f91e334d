// The grants of window "main", written out as the page is meant to have them,
// and the resolver that derives grants from a capability (a test checks that
// the capability below resolves to exactly this list).
#include <fmt/format.h>

#include <functional>
#include <initializer_list>

#include "acl.hpp"

namespace orva::acl {
namespace {

using shell::GrantEntry;
using shell::json;

// Local pages only, the window labelled "main", no webview patterns. It has to stay equal to the
// entry resolve() builds from main_capability(), or the written and the resolved grants would
// differ.
GrantEntry main_entry() { return GrantEntry{true, {"main"}, {}}; }

// `plugin` is the name used in commands, without the "core:" of the manifest key. The
// initializer_list does not own its elements; that works for the tables below because they are
// constants at namespace scope, whose backing arrays live as long as the program.
struct Group {
  const char* plugin;
  std::initializer_list<const char*> commands;
};

// Commands granted through two permissions of the capability; the second
// entry changes no decision.
const Group kTwice[] = {
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"notification", {"is_permission_granted", "request_permission"}},
};

// Every granted command stands here once, those of kTwice included, since that table only adds the
// second entry. A change here needs the matching change in main_capability() or the manifests, and
// in the counts the tests expect.
const Group kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"open"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"read_file", "read_text_file"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "start_dragging",
      "theme",
      "title"}},
};

// "core:window" becomes "window" and "sql" stays as it is; plain "core" has no colon and stays
// too.
std::string plugin_of(const std::string& key) { return key.starts_with("core:") ? key.substr(5) : key; }

}  // namespace

std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string out = fmt::format("{}-{}", prefix, command);
  // Runs over the joined text, so underscores in the prefix change as well. The result cannot be
  // turned back into a command, as a hyphen may have been either character; resolve() therefore
  // reads commands from a permission's lists, not from its identifier.
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

shell::ResolvedGrants main_grants() {
  shell::ResolvedGrants grants;
  // The first push creates a command's list and a later one appends to it, so "plugin:tray|new"
  // ends with two equal entries after both loops.
  auto add = [&](const Group& group) {
    for (const char* command : group.commands)
      grants.allowed[fmt::format("plugin:{}|{}", group.plugin, command)].push_back(main_entry());
  };
  for (const Group& group : kGranted) add(group);
  for (const Group& group : kTwice) add(group);
  // The order matters to the tests, which compare this list with the resolved one as a JSON array.
  grants.global_scopes["opener"] = shell::Scope{
      {json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}}, json{{"url", "https://*"}}}, {}};
  return grants;
}

// Two overlaps here produce the entries of kTwice: core:default already includes
// core:tray:default, which is named again, and the two notification commands come both from
// notification:default and from their own permissions. Removing a seemingly redundant reference
// changes the entry counts. sql:allow-execute is no such repeat, as execute is listed only once.
Capability main_capability() {
  return Capability{
      "main-capability",
      true,
      {"main"},
      {"core:default", "core:window:allow-start-dragging", "core:tray:default", "notification:default",
       "notification:allow-is-permission-granted", "notification:allow-request-permission", "updater:default",
       "deep-link:default", "sql:default", "sql:allow-execute", "dialog:allow-open", "fs:allow-read-file",
       "fs:allow-read-text-file", "opener:default", "global-shortcut:allow-is-registered",
       "global-shortcut:allow-register", "global-shortcut:allow-unregister"}};
}

// Walks each reference depth first and collects into one result for all capabilities. Repeated
// grants are kept as extra entries, not merged. The first error ends the walk, and what was
// collected until then is dropped.
shell::Result<shell::ResolvedGrants> resolve(const shell::PermissionTable& table,
                                             const std::vector<Capability>& capabilities) {
  shell::ResolvedGrants grants;
  std::string error;

  // Returns false (with `error` set) on an unknown reference or a loop of sets.
  std::function<bool(const std::string&, const std::string&, const GrantEntry&, int)> expand =
      [&](const std::string& reference, const std::string& context, const GrantEntry& entry, int depth) -> bool {
    // References of a capability start at depth 0, so 17 levels (0 to 16) are expanded and the
    // next one fails. This limit is also what ends a loop of sets, as visited sets are not
    // recorded.
    if (depth > 16) {
      error = fmt::format("permission sets nest too deeply at {}", reference);
      return false;
    }
    // The last colon splits, because keys may contain one: "core:window:allow-start-dragging"
    // gives key "core:window" and identifier "allow-start-dragging". A reference without a colon
    // belongs to the manifest whose set names it. At the top the context is empty, so a bare name
    // there is looked up under the key "".
    std::string key = context, identifier = reference;
    if (auto colon = reference.rfind(':'); colon != std::string::npos) {
      key = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    auto manifest = table.find(key);
    if (manifest == table.end()) {
      error = fmt::format("unknown plug-in {} in permission {}", key, reference);
      return false;
    }
    const shell::Manifest& m = manifest->second;
    const shell::PermissionSet* set = nullptr;
    // Tested before the two maps, so "default" can only mean the manifest's default set.
    if (identifier == "default") {
      if (!m.default_set) {
        error = fmt::format("plug-in {} has no default permission set", key);
        return false;
      }
      set = &*m.default_set;
    } else if (auto p = m.permissions.find(identifier); p != m.permissions.end()) {
      // Permissions are looked up before named sets, so a permission wins if both have the same
      // identifier.
      const shell::Permission& permission = p->second;
      const std::string plugin = plugin_of(key);
      for (const auto& command : permission.allow_commands)
        grants.allowed[fmt::format("plugin:{}|{}", plugin, command)].push_back(entry);
      for (const auto& command : permission.deny_commands)
        grants.denied[fmt::format("plugin:{}|{}", plugin, command)].push_back(entry);
      // The scope entry is created only inside this check, so plug-ins without scopes get none. A
      // permission reached twice appends its scope twice.
      if (permission.scope_allow || permission.scope_deny) {
        shell::Scope& scope = grants.global_scopes[plugin];
        if (permission.scope_allow)
          scope.allow.insert(scope.allow.end(), permission.scope_allow->begin(), permission.scope_allow->end());
        if (permission.scope_deny)
          scope.deny.insert(scope.deny.end(), permission.scope_deny->begin(), permission.scope_deny->end());
      }
      return true;
    } else if (auto s = m.permission_sets.find(identifier); s != m.permission_sets.end()) {
      set = &s->second;
    } else {
      error = fmt::format("unknown permission {}", reference);
      return false;
    }
    // Passes this manifest's key on as the context, which is what lets a set name its neighbours
    // without a key.
    for (const auto& inner : set->permissions)
      if (!expand(inner, key, entry, depth + 1)) return false;
    return true;
  };

  for (const Capability& capability : capabilities) {
    // One entry serves all permissions of the capability. The webview list stays empty, as in
    // main_entry().
    GrantEntry entry{capability.local_only, capability.windows, {}};
    for (const auto& reference : capability.permissions)
      if (!expand(reference, "", entry, 0)) return shell::fail(error);
  }
  return grants;
}

}  // namespace orva::acl
