#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/authority.hpp"
#include "shell/plugin.hpp"

namespace shell::opener {

// The address is allowed when it matches a {"url": glob} of the allow list and none of the deny list.
bool url_allowed(const Scope& scope, std::string_view url);

// Asks the file manager to show `paths` selected, all in one ShowItems call
// (org.freedesktop.FileManager1), falling back to opening the folder that holds the
// first. Every path must exist. One call starts at most one program.
Status reveal(const std::vector<std::string>& paths);

// "plugin:opener|open_url" {url} under the opener's global scope, "reveal_item_in_dir" {path} or {paths}.
class OpenerPlugin : public Plugin {
 public:
  OpenerPlugin() = default;
  explicit OpenerPlugin(Scope scope) : scope_(std::move(scope)) {}  // instead of the authority's
  std::string name() const override { return "opener"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;
  std::string page_script() const override;

 private:
  std::optional<Scope> scope_;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::opener
