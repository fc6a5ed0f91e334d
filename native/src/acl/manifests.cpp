// Manifests of every plug-in key the page could name. The program's own device
// plug-ins follow the plain naming rule (an allow and a deny permission per
// command, nothing else); the shell's command groups and services also carry
// default sets, and the file-system and opener services scopes.
#include <initializer_list>

#include "acl.hpp"

namespace orva::acl {
namespace {

using shell::json;
using shell::Manifest;
using shell::Permission;
using shell::PermissionSet;
using Names = std::initializer_list<const char*>;

// allow-<command> and deny-<command> for each command; nothing else.
Manifest plain(Names commands) {
  Manifest m;
  for (const char* command : commands) {
    // The hand-written sets further down name these permissions with hyphens, such as
    // allow-read-text-file for read_text_file, so they depend on permission_name giving exactly
    // that spelling. The second field lists the commands a permission allows and the third those
    // it denies, which is why the deny entry leaves the second one empty.
    Permission allow{permission_name("allow", command), {command}, {}, std::nullopt, std::nullopt};
    Permission deny{permission_name("deny", command), {}, {command}, std::nullopt, std::nullopt};
    m.permissions.emplace(allow.identifier, std::move(allow));
    m.permissions.emplace(deny.identifier, std::move(deny));
  }
  return m;
}

// The same, with a default set that allows `defaults`.
Manifest with_defaults(Names commands, Names defaults) {
  // For example, the sql call lists close, execute, load and select with defaults close, load and
  // select. That gives eight permissions, an allow and a deny for each command, and a default set
  // of allow-close, allow-load and allow-select. Nothing here compares the two lists, so a name
  // given only in defaults would put an identifier in the set that has no permission in this
  // manifest.
  Manifest m = plain(commands);
  PermissionSet set{"default", {}};
  for (const char* command : defaults) set.permissions.push_back(permission_name("allow", command));
  m.default_set = std::move(set);
  return m;
}

// A permission that names no command, neither allowed nor denied, and carries only scope entries
// in its fourth field. It says where or on what a command may act, so a set has to pair it with
// permissions that allow commands.
Permission scope_only(std::string identifier, std::vector<json> allow) {
  return Permission{std::move(identifier), {}, {}, std::move(allow), std::nullopt};
}

}  // namespace

// Builds a fresh table on each call and returns it by value, with one manifest per plug-in key.
// Sets refer to permissions and to other sets by name only and nothing is resolved here, so a
// manifest may mention one that is added later.
shell::PermissionTable permission_table() {
  shell::PermissionTable table;

  // The program's own device plug-ins.
  table.emplace("audio-capture",
                plain({"get_capture_status", "pause_capture", "resume_capture", "start_capture", "stop_capture"}));
  // A manifest made by plain has no default set at all, so its commands have to be granted one by
  // one through their allow permissions.
  table.emplace("contacts", plain({"request_contacts_permission", "search_contacts"}));
  table.emplace("healthkit", plain({"query_health_data", "request_health_authorization"}));
  table.emplace("messages", plain({"open_message_compose"}));
  table.emplace("passkeys", plain({"passkey_authenticate", "passkey_is_available", "passkey_register"}));

  // "core" only gathers the groups' default sets.
  Manifest core;
  // Members of this set carry their group's key in front, because they live in other manifests;
  // the sets of the other manifests use bare names from their own. The nine entries match the nine
  // "core:" keys added below. A new group must be added to the table and to this list, or granting
  // the core default will not include it.
  core.default_set = PermissionSet{
      "default",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}};
  table.emplace("core", std::move(core));

  // The default set covers eight of the fifteen commands: facts about the app and its listeners.
  // Hiding or showing the app, its theme, its dock visibility and its data stores stay out, and so
  // does default_window_icon although its name reads like a query.
  table.emplace(
      "core:app",
      with_defaults({"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
                     "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                     "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
                    {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
                     "supports_multiple_windows", "version"}));
  // Both lists are the same, so every command is allowed by default. A command added to the first
  // list alone gets its two permissions but stays outside the default set.
  table.emplace("core:event",
                with_defaults({"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}));
  table.emplace("core:image", with_defaults({"from_bytes", "from_path", "new", "rgba", "size"},
                                            {"from_bytes", "from_path", "new", "rgba", "size"}));
  {
    // Naming the list lets one copy serve as both arguments, so commands and defaults cannot drift
    // apart. An initializer_list does not own its elements: the array behind it lives only as long
    // as this variable, so the list must be used up inside the block.
    Names menu = {"append",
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
                  "text"};
    // With 22 commands this gives 44 permissions and a default set of 22 allow entries.
    table.emplace("core:menu", with_defaults(menu, menu));
  }
  {
    Names path = {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"};
    // All eight path commands are in the default set, so a command added to the list is allowed by
    // default at once.
    table.emplace("core:path", with_defaults(path, path));
  }
  // The smallest case: one command gives allow-close and deny-close, and the default set holds
  // allow-close alone.
  table.emplace("core:resources", with_defaults({"close"}, {"close"}));
  {
    Names tray = {"get_by_id",
                  "new",
                  "remove_by_id",
                  "set_icon",
                  "set_icon_as_template",
                  "set_icon_with_as_template",
                  "set_menu",
                  "set_show_menu_on_left_click",
                  "set_temp_dir_path",
                  "set_title",
                  "set_tooltip",
                  "set_visible"};
    // The tray group also allows everything it has by default, including removal by id.
    table.emplace("core:tray", with_defaults(tray, tray));
  }
  // Only four of the seventeen commands are in the default set: three that read state, and
  // internal_toggle_devtools. Creating, closing, moving, showing or hiding a webview, and clearing
  // browsing data, each need their own grant.
  table.emplace("core:webview",
                with_defaults({"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                               "internal_toggle_devtools", "print", "reparent", "set_webview_background_color",
                               "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
                               "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"},
                              {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
  // The default set holds the queries plus one command that acts, internal_toggle_maximize. The
  // separate toggle_maximize is not in it, so the two names must not be swapped. Everything that
  // creates, closes, moves, shows, hides or restyles a window is left to explicit grants.
  table.emplace(
      "core:window",
      with_defaults({"activity_name",
                     "available_monitors",
                     "center",
                     "close",
                     "create",
                     "current_monitor",
                     "cursor_position",
                     "destroy",
                     "get_all_windows",
                     "hide",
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
                     "maximize",
                     "minimize",
                     "monitor_from_point",
                     "outer_position",
                     "outer_size",
                     "primary_monitor",
                     "request_user_attention",
                     "scale_factor",
                     "scene_identifier",
                     "set_always_on_top",
                     "set_decorations",
                     "set_focus",
                     "set_fullscreen",
                     "set_icon",
                     "set_max_size",
                     "set_min_size",
                     "set_position",
                     "set_resizable",
                     "set_size",
                     "set_skip_taskbar",
                     "set_title",
                     "show",
                     "start_dragging",
                     "theme",
                     "title",
                     "toggle_maximize",
                     "unmaximize",
                     "unminimize"},
                    {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                     "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                     "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                     "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                     "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                     "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                     "scale_factor",       "scene_identifier",   "theme",           "title"}));

  // The shell's services.
  table.emplace("deep-link",
                with_defaults({"get_current", "is_registered", "register", "unregister"}, {"get_current"}));
  // All five dialogs are allowed by default.
  table.emplace("dialog", with_defaults({"ask", "confirm", "message", "open", "save"},
                                        {"ask", "confirm", "message", "open", "save"}));
  {
    // Starts from plain rather than with_defaults, because the default set here is made of a named
    // set and a scope instead of a list of allow permissions.
    Manifest fs = plain({"copy_file", "exists", "mkdir", "read_dir", "read_file", "read_text_file", "remove", "rename",
                         "stat", "truncate", "unwatch", "watch", "write_file", "write_text_file"});
    // The pattern is kept as text here, with $APPDATA unexpanded.
    fs.permissions.emplace("scope-app-data", scope_only("scope-app-data", {json{{"path", "$APPDATA/**"}}}));
    // The identifier is given twice, as the key and inside the set, and both must change together.
    // Of the fourteen commands four are in this set and six in write-files; copy_file, read_dir,
    // watch and unwatch are in neither and need their own allow permissions.
    fs.permission_sets.emplace(
        "read-files",
        PermissionSet{"read-files", {"allow-exists", "allow-read-file", "allow-read-text-file", "allow-stat"}});
    fs.permission_sets.emplace("write-files",
                               PermissionSet{"write-files",
                                             {"allow-mkdir", "allow-remove", "allow-rename", "allow-truncate",
                                              "allow-write-file", "allow-write-text-file"}});
    // One member is a permission set and the other a single permission, so whoever expands a set
    // has to look a name up among both. write-files is left out, so the default grants reading but
    // no writing.
    fs.default_set = PermissionSet{"default", {"read-files", "scope-app-data"}};
    table.emplace("fs", std::move(fs));
  }
  // No default set, so registering a shortcut always needs an explicit grant.
  table.emplace("global-shortcut",
                plain({"is_registered", "register", "register_all", "unregister", "unregister_all"}));
  table.emplace("log", with_defaults({"log"}, {"log"}));
  {
    Names notification = {"batch",
                          "cancel",
                          "check_permissions",
                          "create_channel",
                          "delete_channel",
                          "get_active",
                          "get_pending",
                          "is_permission_granted",
                          "list_channels",
                          "notify",
                          "permission_state",
                          "register_action_types",
                          "register_listener",
                          "remove_active",
                          "request_permission",
                          "show"};
    // All sixteen commands are allowed by default, including the ones that ask for the
    // notification permission.
    table.emplace("notification", with_defaults(notification, notification));
  }
  {
    // open_path is left out of the defaults, so opening a local path needs allow-open-path.
    Manifest opener =
        with_defaults({"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"});
    // Despite its allow- prefix this permission allows no command: it lists the URL patterns that
    // go with open_url.
    opener.permissions.emplace(
        "allow-default-urls",
        scope_only("allow-default-urls", {json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                                          json{{"url", "https://*"}}}));
    // The arrow is valid only because with_defaults has filled default_set; a manifest from plain
    // leaves it unset. The set now holds allow-open-url, allow-reveal-item-in-dir and
    // allow-default-urls.
    opener.default_set->permissions.push_back("allow-default-urls");
    table.emplace("opener", std::move(opener));
  }
  // execute is the one command outside the default set, so a page with only the defaults can load,
  // select and close.
  table.emplace("sql", with_defaults({"close", "execute", "load", "select"}, {"close", "load", "select"}));
  table.emplace("updater", with_defaults({"check", "download", "download_and_install", "install"},
                                         {"check", "download", "download_and_install", "install"}));
  // No default set: each vault command has to be granted by name.
  table.emplace("vault", plain({"destroy", "get_record", "initialize", "insert_record", "remove_record", "save"}));
  return table;
}

}  // namespace orva::acl
