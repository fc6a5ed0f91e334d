#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <sodium.h>

#include <cerrno>
#include <ranges>

#include "desktop.hpp"
#include "shell/process.hpp"

namespace orva::desktop {
namespace {

// The length of the well-formed character at text[i] (GLib's strict reading: no overlong
// form, no surrogate, nothing above U+10FFFF), 0 when there is none. GLib takes NUL for the
// end of the text; here it is a character like any other.
std::size_t char_length(std::string_view text, std::size_t i) {
  if (text[i] == '\0') return 1;
  const char* at = text.data() + i;
  const gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - i));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  return static_cast<std::size_t>(g_utf8_next_char(at) - at);
}

// Unicode's White_Space property. GLib's g_unichar_isspace leaves out U+000B and U+0085,
// which the page's own trim (and this one) take as space.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  // GLib also refuses NUL, which is valid UTF-8: check the runs between NULs.
  for (auto run : text | std::views::split('\0'))
    if (!g_utf8_validate_len(std::ranges::data(run), std::ranges::size(run), nullptr)) return false;
  return true;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = char_length(text, i);
    // A byte that is no character is never white space.
    const gunichar c = len == 0 ? 0xFFFD : g_utf8_get_char(text.data() + i);
    if (len == 0) len = 1;
    if (!is_white_space(c)) {
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string percent_encode(std::string_view text) {
  gchar* escaped = g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

shell::Result<std::string> read_text_file(const std::string& path) {
  // Never blocks on open (a FIFO without a writer) and reads only regular files: a
  // device or a pipe has no end to read to, and this runs on the UI thread.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return shell::fail(shell::os_error_text(errno));
  struct stat st {};
  int e = ::fstat(fd, &st) != 0 ? errno : 0;
  if (e != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (e == 0 && S_ISDIR(st.st_mode)) e = EISDIR;  // what reading it would have said
    return shell::fail(e != 0 ? shell::os_error_text(e) : std::string("not a regular file"));
  }
  // No character takes more than four bytes: this much always holds the part kept.
  constexpr std::size_t kMaxBytes = kTextFileChars * 4;
  std::string data(kMaxBytes, '\0');
  std::size_t have = 0;
  while (have < kMaxBytes) {
    ssize_t got = ::read(fd, data.data() + have, kMaxBytes - have);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      e = errno;
      ::close(fd);
      return shell::fail(shell::os_error_text(e));
    }
  }
  ::close(fd);
  data.resize(have);
  std::size_t count = 0, i = 0;
  while (i < data.size() && count < kTextFileChars) {
    std::size_t len = char_length(data, i);
    if (len == 0) return shell::fail("stream did not contain valid UTF-8");
    i += len;
    ++count;
  }
  data.resize(i);
  return data;
}

std::string mailto_url(std::string_view to, std::string_view subject, std::string_view body) {
  return "mailto:" + percent_encode(to) + "?subject=" + percent_encode(subject) + "&body=" + percent_encode(body);
}

std::string battery_status_text() {
  shell::ordered_json o;
  o["charging"] = false;
  o["percent"] = 100;
  o["time_remaining"] = "";
  return o.dump();
}

std::string focus_mode_text() {
  shell::ordered_json o;
  o["active"] = false;
  o["mode"] = "none";
  return o.dump();
}

std::string health_data_text() {
  shell::ordered_json o;
  o["available"] = false;
  return o.dump();
}

}  // namespace orva::desktop
