#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/plugin.hpp"
#include "shell/result.hpp"

namespace shell::notification {

// Shows one notification under the app's product name and answers the server's id for it.
// Blocks for at most a few seconds (a D-Bus round trip): call it off the UI thread.
Result<std::uint32_t> notify(const AppHandle& app, const std::string& title, const std::string& body,
                             const std::string& icon = "");

// Notifications one "batch" call may show; a longer list is refused whole.
inline constexpr std::size_t kMaxBatch = 20;

// "plugin:notification|notify" / "show" {options: {title, body, icon}} and the permission
// queries, which are always granted on this desktop.
class NotificationPlugin : public Plugin {
 public:
  std::string name() const override { return "notification"; }
  std::optional<Command> command(std::string_view command) override;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::notification
