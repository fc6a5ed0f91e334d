// The desktop commands that start a child, all through the shell's process
// primitive: no shell, an argument list, so no text from the page can become
// a command line.
#include <fmt/format.h>
#include <glib.h>

#include <cstring>

#include "desktop.hpp"
#include "shell/process.hpp"

namespace orva::desktop {

namespace {

shell::Status launch(const std::vector<std::string>& argv) {
  if (int rc = shell::spawn_detached(argv); rc != 0) return shell::fail(os_error_text(rc));
  return {};
}

}  // namespace

std::string os_error_text(int error_number) {
  char buf[256];
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, error_number);
}

bool openable_address(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    return url.size() > scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  return starts("http://") || starts("https://") || starts("mailto:");
}

void open_url(const std::string& url) { (void)launch({"xdg-open", url}); }

shell::Status compose_email(std::string_view to, std::string_view subject, std::string_view body) {
  return launch({"xdg-open", mailto_url(to, subject, body)});
}

std::array<std::string, 2> active_window(std::chrono::milliseconds timeout) {
  auto p = shell::run_captured({"xdotool", "getactivewindow", "getwindowname"}, timeout);
  // Exit status and standard error are not looked at: a title is a title.
  if (!p.started || p.timed_out || p.overflowed || !valid_utf8(p.out)) return {"", ""};
  return {"", trim_white_space(p.out)};
}

}  // namespace orva::desktop
