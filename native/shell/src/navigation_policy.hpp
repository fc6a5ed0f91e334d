#pragma once
// A window of ours shows only our pages (and empty documents): any other navigation, a new
// window or a target=_blank is refused there, and an http(s) address goes to the opener plug-in
// under its grants and scope. The origin rules themselves are declared in app_state.hpp.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace shell {

struct AppState;

void apply_navigation_policy(WebKitWebView* view, const std::shared_ptr<AppState>& app, const std::string& label);

}  // namespace shell
