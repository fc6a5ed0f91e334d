#pragma once
#include <memory>
#include <optional>

#include "shell/plugin.hpp"
#include "updater.hpp"

namespace shell::updater {

// "plugin:updater|check", "download", "install", "download_and_install".
class UpdaterPlugin : public Plugin {
 public:
  UpdaterPlugin() = default;
  // Members set here win over the configuration (endpoints, pubkey, install target, CA file,
  // user agent).
  explicit UpdaterPlugin(Options overrides) : overrides_(std::move(overrides)) {}

  std::string name() const override { return "updater"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;

  const Updater* updater() const { return updater_.get(); }

 private:
  void check(AppHandle& app, const Resolver& resolver) const;
  // The commands on an update the page holds by rid: download, install or both.
  void fetch(AppHandle& app, Invoke& call, plugin_args::Reader& args, bool download, bool install) const;

  std::optional<Options> overrides_;
  std::shared_ptr<Updater> updater_;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::updater
