#pragma once
// System-wide key combinations: grabbed on the X11 root window through an X
// connection of this service's own, read on its own thread. Handlers run there.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace shell::plugins {

enum class ShortcutState { Pressed, Released };

struct Shortcut {
  unsigned mods = 0;  // GdkModifierType bits (Shift, Control, Alt, Super)
  unsigned key = 0;   // key symbol
  std::string text;   // as registered: "Alt+Space"
  std::uint32_t id = 0;
  bool same_keys(const Shortcut& o) const { return mods == o.mods && key == o.key; }
};
Result<Shortcut> parse_shortcut(std::string_view text);

using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

class GlobalShortcutPlugin : public Plugin {
 public:
  // How long a caller waits for the shortcut thread; a call given up on has no effect.
  explicit GlobalShortcutPlugin(std::chrono::milliseconds answer_timeout = std::chrono::seconds(5));
  ~GlobalShortcutPlugin() override;
  std::string name() const override { return "global-shortcut"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;

  // Blocks until the X server took (or refused) the grab. Refuses keys without Ctrl, Alt
  // or Super, function keys aside.
  Status register_shortcut(std::string_view accelerator, ShortcutHandler handler);
  Status unregister_shortcut(std::string_view accelerator);
  bool is_registered(std::string_view accelerator) const;

  struct Worker;

 private:
  // Runs `step` on each shortcut in turn; the first failure answers.
  static void for_each(const std::vector<std::string>& shortcuts, const Resolver& resolver,
                       const std::function<Status(const std::string&)>& step);

  AppHandle app_;
  std::chrono::milliseconds answer_timeout_;
  mutable std::mutex start_mutex_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace shell::plugins
