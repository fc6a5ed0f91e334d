#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace shell::dialog {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenOptions {
  std::string title;
  std::string default_path;
  bool multiple = false;
  bool directory = false;
  std::vector<Filter> filters;
};

// The call's "options" record (absent or null: the defaults); a failure names the field.
Result<OpenOptions> read_open_options(plugin_args::Reader& args);

// Shows a chooser and reports the picked paths, or none when cancelled. Runs on the UI thread.
using Chooser = std::function<void(AppHandle& app, const OpenOptions& options,
                                   std::function<void(std::optional<std::vector<std::string>>)> done)>;
// GtkFileChooserNative, parented to the calling window.
void gtk_chooser(AppHandle& app, const std::string& window, const OpenOptions& options,
                 std::function<void(std::optional<std::vector<std::string>>)> done);

// "plugin:dialog|open" {options} -> null, a path, or a list of paths when multiple.
class DialogPlugin : public Plugin {
 public:
  DialogPlugin() = default;
  explicit DialogPlugin(Chooser chooser) : chooser_(std::move(chooser)) {}
  std::string name() const override { return "dialog"; }
  std::optional<Command> command(std::string_view command) override;

 private:
  Chooser chooser_;
};

std::unique_ptr<Plugin> init();

}  // namespace shell::dialog
