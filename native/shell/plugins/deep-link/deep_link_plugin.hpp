#pragma once
#include <functional>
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
  std::optional<Command> command(std::string_view command) override;

  // Acts only on exactly {program, url} with a configured scheme; emits "deep-link://new-url".
  void handle_args(AppHandle& app, const std::vector<std::string>& argv);
  // Registers every scheme with the desktop as xdg-mime's default: the installed
  // desktop entry of this program when there is one, else an entry of its own
  // that it writes. Reads what is in place first and changes only what differs.
  // Waits for xdg-mime: keep it off the UI thread.
  Status register_with_desktop(AppHandle& app) const;
  // The same on the run time; `done` (may be empty) runs there with the outcome.
  void register_in_background(AppHandle& app, std::function<void(Status)> done = {}) const;

  std::optional<std::vector<std::string>> current() const;
  const std::vector<std::string>& schemes() const { return schemes_; }
  // The rule itself, for tests: the URL to take from an argument list, if any.
  static std::optional<std::string> link_from_args(const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& schemes);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  mutable std::mutex register_mutex_;  // one registration at a time: start-up and the page may overlap
  std::optional<std::vector<std::string>> current_;
};

}  // namespace shell::plugins
