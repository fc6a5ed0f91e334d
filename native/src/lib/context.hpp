#pragma once
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace orva {

// The program's whole configuration, fixed at build time.
shell::Result<shell::Context> build_app_context(shell::Assets assets);
shell::Config app_config();

// The embedded web build (generated table) and the default window icon.
shell::Assets embedded_assets();
shell::Icon default_window_icon();

inline constexpr const char* kIdentifier = "app.orva.desktop";
inline constexpr const char* kUpdateEndpoint = "https://storage.googleapis.com/orva-desktop-releases/latest.json";
// Public half of the release-signing key (minisign, base64 of the two-line file).
inline constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzBGODU2NUZEM0U1QzQ1NwpSV1JYeE9YVFgxYjR3T3lldEJzL1JHNjRacUwwMj"
    "E0ZWhjR09zcHhYeFkzYVBLQkNWeExxY3dnZwo=";

}  // namespace orva
