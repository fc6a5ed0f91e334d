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

// Decodes one scalar value at text[i]; returns its length, 0 when invalid.
// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t decode(std::string_view text, std::size_t i, char32_t* out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const std::size_t n = text.size();
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  auto cont = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(i + 1)) return 0;
    *out = (char32_t(b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char b1 = byte(i + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogates
    *out = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char b1 = byte(i + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    *out = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(byte(i + 2) & 0x3F) << 6) |
           (byte(i + 3) & 0x3F);
    return 4;
  }
  return 0;
}

bool is_white_space(char32_t c) {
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
    char32_t c = 0;
    std::size_t len = decode(text, i, &c);
    if (len == 0) {
      len = 1;
      c = 0xFFFD;  // a byte that is no character: never white space
    }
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
  char32_t c;
  while (i < data.size() && count < kTextFileChars) {
    std::size_t len = decode(data, i, &c);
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
