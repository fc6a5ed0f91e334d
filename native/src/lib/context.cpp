/*
 * Puts together what the shell starts from: the fixed configuration, the embedded assets, the
 * window icon and the command permissions. app_config fills in plain values, and build_app_context
 * checks the development address, the version and the window patterns before handing everything
 * over in one Context. The first check that fails ends the build with an error text, so a
 * half-filled Context is not returned.
 */
#include "context.hpp"

#include <cstdlib>

#include "acl.hpp"

namespace orva::generated {
// A const at namespace scope is private to its source file unless declared extern, so the word is
// needed to link to the generated table.
extern const shell::AssetEntry kAssets[];
extern const std::size_t kAssetCount;
}  // namespace orva::generated

namespace orva {
namespace {
constexpr std::uint8_t kWindowIcon[] = {
#include "resources/window_icon.inc"
};
// 32 by 32 pixels at four bytes each make 4096 bytes. A resource of another size stops the build
// instead of disagreeing with the size given in default_window_icon.
static_assert(sizeof(kWindowIcon) == std::size_t{32} * 32 * 4);
}  // namespace

shell::Assets embedded_assets() { return shell::Assets(std::span(generated::kAssets, generated::kAssetCount)); }

shell::Icon default_window_icon() { return shell::Icon{32, 32, std::span(kWindowIcon)}; }

shell::Config app_config() {
  shell::Config c;
  c.product_name = "Orva";
  c.version = "1.2.3";
  c.identifier = kIdentifier;

  shell::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = true;
  w.width = 1280;
  w.height = 900;
  w.min_width = 480;
  w.min_height = 600;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.title = "Orva";
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = true;
  w.visible = true;
  w.decorations = true;
  w.always_on_bottom = w.always_on_top = w.visible_on_all_workspaces = false;
  w.content_protected = w.skip_taskbar = false;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.background_color = shell::Rgba{0, 0, 0, 255};
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  w.general_autofill_enabled = true;
  c.windows.push_back(w);

  // The outcome of the parse is stored unchecked here; build_app_context tests it.
  c.dev_url = shell::Url::parse("http://localhost:1420/");
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.csp = std::nullopt;

  // This text is parsed when app_config runs, so a slip in it does not show at compile time.
  c.plugins["deep-link"] = shell::json::parse(R"({
    "desktop": {"schemes": ["orva"]},
    "mobile": [{"appLink": true, "host": "orva.app", "pathPrefix": ["/auth/callback"], "scheme": ["https"]}]
  })");
  // The explicit array keeps endpoints a list even though it has one entry.
  c.plugins["updater"] = {{"endpoints", shell::json::array({kUpdateEndpoint})}, {"pubkey", kUpdatePublicKey}};
  return c;
}

shell::Result<shell::Context> build_app_context(shell::Assets assets) {
#ifdef ORVA_TEST_BUILD
  // Lets a test build drive the failure path of start-up. Only the first character counts, so "1"
  // and "10" both trigger it.
  if (const char* f = std::getenv("ORVA_TEST_FAIL_CONTEXT"); f && *f == '1')
    return shell::fail("injected failure of the built-in configuration");
#endif
  shell::Context ctx;
  ctx.config = app_config();
  if (!ctx.config.dev_url) return shell::fail("invalid development server address");
  auto version = shell::SemVer::parse(ctx.config.version);
  if (!version) return shell::fail("invalid package version");
  ctx.package = shell::PackageInfo{ctx.config.product_name, *version};
  ctx.assets = std::move(assets);
  ctx.default_icon = default_window_icon();
  // Each window pattern of each allowed command must be non-empty; one empty pattern fails the
  // whole build.
  auto grants = acl::main_grants();
  for (const auto& [cmd, entries] : grants.allowed)
    for (const auto& e : entries)
      for (const auto& pattern : e.windows)
        if (pattern.empty()) return shell::fail("invalid window pattern");
  // Has to follow the loop above, since grants is moved away here.
  ctx.authority = shell::Authority(acl::permission_table(), std::move(grants));
  return ctx;
}

}  // namespace orva
