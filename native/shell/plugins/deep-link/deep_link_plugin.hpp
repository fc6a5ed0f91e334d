#pragma once
#include <mutex>
#include <optional>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::plugins {

// Links of the configured schemes, from the command line of this or a second start.
class DeepLinkPlugin : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }
  Status initialize(AppHandle& app, const json& config) override;
  bool on_invoke(AppHandle& app, Invoke& call) override;

  // Acts only on exactly {program, url} with a configured scheme; emits "deep-link://new-url".
  void handle_args(AppHandle& app, const std::vector<std::string>& argv);
  // Registers every scheme with the desktop (a desktop entry naming this program).
  Status register_with_desktop(AppHandle& app) const;

  std::optional<std::vector<std::string>> current() const;
  const std::vector<std::string>& schemes() const { return schemes_; }
  // The rule itself, for tests: the URL to take from an argument list, if any.
  static std::optional<std::string> link_from_args(const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& schemes);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace shell::plugins
