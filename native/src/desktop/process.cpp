// The desktop commands that start a child, all through the shell's process
// primitive: no shell, an argument list, so no text from the page can become
// a command line.
#include <fmt/format.h>
#include <glib.h>

#include <cstring>

#include "desktop.hpp"
#include "shell/process.hpp"

namespace orva::desktop {

bool openable_address(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    return url.size() > scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  return starts("http://") || starts("https://") || starts("mailto:");
}

void open_url(const std::string& url) { (void)shell::spawn_detached({"xdg-open", url}); }

shell::Status compose_email(std::string_view to, std::string_view subject, std::string_view body) {
  return shell::spawn_detached({"xdg-open", mailto_url(to, subject, body)});
}

std::array<std::string, 2> active_window(std::chrono::milliseconds timeout) {
  auto p = shell::run_captured({"xdotool", "getactivewindow", "getwindowname"}, timeout);
  // Exit status and standard error are not looked at: a title is a title.
  if (!p.started || p.timed_out || p.overflowed || !valid_utf8(p.out)) return {"", ""};
  return {"", trim_white_space(p.out)};
}

}  // namespace orva::desktop
