#pragma once
#include <webkit2/webkit2.h>

#include <memory>

namespace shell {

struct AppState;

// Answers the app's scheme on `context` from the embedded asset table (decompressed on the asset
// workers, answered on the UI thread) and marks it secure and CORS-enabled. `app` outlives the context.
void answer_asset_scheme(WebKitWebContext* context, std::weak_ptr<AppState>* app);

}  // namespace shell
