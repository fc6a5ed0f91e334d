/*
 * Owns the plugins in the order they were added, one per name.
 */
#include <algorithm>

#include "shell/plugin.hpp"

namespace shell {

void PluginStore::add(std::unique_ptr<Plugin> plugin) {
  auto name = plugin->name();
  // The old plugin of that name is destroyed here, so pointers to it from find() dangle; the new
  // one goes last.
  std::erase_if(plugins_, [&](const std::unique_ptr<Plugin>& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
}

Plugin* PluginStore::find(std::string_view name) const {
  for (const auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

std::vector<std::string> PluginStore::names() const {
  std::vector<std::string> out;
  for (const auto& p : plugins_) out.push_back(p->name());
  return out;
}

}  // namespace shell
