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
  bool on_invoke(AppHandle& app, Invoke& invoke) override;

  const Updater* updater() const { return updater_.get(); }

 private:
  std::optional<Options> overrides_;
  std::shared_ptr<Updater> updater_;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::updater
