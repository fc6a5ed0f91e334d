/*
 * Creates the web context the windows' views are built on, with its data and cache in "webview"
 * directories under the app's own paths, and attaches the asset scheme, downloads and automation
 * to it.
 */
#include "app_state.hpp"
#include "asset_scheme.hpp"
#include "downloads.hpp"
#include "test_hooks.hpp"

namespace shell {

WebKitWebContext* make_web_context(AppHandle app) {
  auto st = app.raw();
  auto base = st->paths.app_data_dir / "webview";
  auto cache = st->paths.app_cache_dir / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  // Lives as long as the context, which lives as long as the program.
  auto* weak = new std::weak_ptr<AppState>(st);
  answer_asset_scheme(ctx, weak);
  attach_downloads(ctx);
  allow_automation(ctx, weak);
  return ctx;
}

}  // namespace shell
