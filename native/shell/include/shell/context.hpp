#pragma once
// What the program hands the shell before it starts: configuration, embedded
// assets, icon, package information and the permission table. Read-only after.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/authority.hpp"
#include "shell/json.hpp"
#include "shell/semver.hpp"
#include "shell/url.hpp"

namespace shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user directories
  std::vector<WindowConfig> windows;
  std::optional<Url> dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::optional<std::string> csp;
  std::map<std::string, json> plugins;  // plug-in key -> its settings
};

// One compressed file of the embedded table.
struct AssetEntry {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // decoded, when known: the body is then written in place, in one pass
};

// What one request is answered with: the body and the type of the very file it came from.
struct ServedAsset {
  std::string body;
  std::string_view type;
};

class Assets {
 public:
  Assets() = default;
  explicit Assets(std::span<const AssetEntry> table, std::vector<std::string> script_hashes = {});
  // The entry a request path is answered with, by the lookup rules (a route falls back to the entry page).
  const AssetEntry* resolve(std::string_view request_path) const;
  // The resolved entry decompressed, with its content type; none when nothing resolves or it does not decode.
  std::optional<ServedAsset> serve(std::string_view request_path) const;
  // serve() on the asset workers, never behind the run time's commands; `done` runs there.
  // The table must outlive the call.
  void serve_async(std::string request_path, std::function<void(std::optional<ServedAsset>)> done) const;
  // The body of serve().
  std::optional<std::string> get(std::string_view request_path) const;
  // Exact key lookup, compressed bytes.
  const AssetEntry* find(std::string_view key) const;
  std::size_t size() const { return table_.size(); }
  const std::vector<std::string>& script_hashes() const { return script_hashes_; }

 private:
  std::span<const AssetEntry> table_;  // sorted by path
  std::vector<std::string> script_hashes_;
};

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data, std::size_t size = 0);
std::string_view mime_type_for(std::string_view path);

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
};

struct PackageInfo {
  std::string name;
  SemVer version;
};

struct Context {
  Config config;
  Assets assets;
  Icon default_icon;
  PackageInfo package;
  Authority authority;
};

}  // namespace shell
