// Turning an error reply into one readable log line: its status with the
// standard reason phrase, and its body decoded by the declared charset.
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "fmt/format.h"
#include "stt/client.hpp"

namespace orva::stt {

namespace {

// The result is a string literal in every case, so it needs no freeing and is not null. Codes
// outside the table, such as 599, get the placeholder text, which lets status_line format the
// result without a check.
const char* reason(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Works on a view, so trimming just moves its ends and one copy is made for the lower-casing: "
// UTF-8\r" becomes "utf-8". Input of nothing but whitespace gives an empty string.
std::string lower_trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty test matters because all_of is true for an empty range; without it "/plain" and
// "text/" would pass as media types.
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), token_char); }

// The charset parameter of a well-formed media type, lower-cased.
std::optional<std::string> charset_of(std::string_view content_type) {
  auto semi = content_type.find(';');
  // With no semicolon, semi is npos and substr takes the whole string, so a bare "text/plain" goes
  // through the same path and then skips the loop below.
  std::string essence = lower_trim(content_type.substr(0, semi));
  auto slash = essence.find('/');
  // The split is at the first slash. A second one lands in the subtype, where it is not a token
  // character, so "a/b/c" is rejected along with text that has no slash.
  if (slash == std::string::npos || !is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  // At the top of each round semi is the index in content_type of the semicolon before the next
  // parameter, or npos when none is left.
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    auto next = rest.find(';');
    std::string_view param = rest.substr(0, next);
    // next counts from the start of rest, which is semi + 1 in the full string. For
    // "a/b;x=1;charset=utf-8", semi is 3 and next is 3, so semi becomes 7. The step comes before
    // the continue statements below, which would otherwise repeat the same parameter forever.
    semi = next == std::string_view::npos ? next : semi + 1 + next;
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    // The first charset parameter decides; the function returns there and later ones are not
    // looked at.
    if (lower_trim(param.substr(0, eq)) != "charset") continue;
    std::string value = lower_trim(param.substr(eq + 1));
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one. Spaces inside the quotes stay, and such a value matches no label.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The value may be empty or unknown. That is no error here: decode_body_text finds no label
    // for it and falls back to UTF-8.
    return value;
  }
  return std::nullopt;
}

// g_unichar_to_utf8 writes up to six bytes without a terminator and returns how many, so the
// append goes by that count.
void put_utf8(std::string& out, std::uint32_t cp) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(cp, bytes)));
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// UTF-8 with each maximal malformed subpart replaced by U+FFFD, as the Encoding Standard
// decodes it. By hand: GLib's g_utf8_make_valid gives a U+FFFD per byte ("\xE2\x82" is one
// here, two there) and takes NUL for malformed.
std::string decode_utf8(std::string_view in) {
  std::string out;
  // This is a starting size, not a limit: a malformed byte grows to the three bytes of U+FFFD.
  out.reserve(in.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int need = 0;
    std::uint32_t cp = 0;
    // lo and hi bound the next continuation byte. Some lead bytes narrow them for the first
    // continuation byte, and the loop widens them again after it.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms of ASCII.
    // They fall to the last branch with stray continuation bytes and 0xF5 and above.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      // After 0xE0 a byte below 0xA0 would be an overlong form of a value under U+0800; after 0xED
      // a byte above 0x9F would give a surrogate, U+D800 to U+DFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      // After 0xF0 a byte below 0x90 would be an overlong form of a value under U+10000; after
      // 0xF4 a byte above 0x8F would pass U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      put_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      // On a mismatch j stays on the offending byte. For E2 82 7A the 82 is taken and 7A is
      // refused, so one U+FFFD covers the first two bytes and decoding resumes at 7A, a plain "z".
      if (j >= in.size() || byte(j) < lo || byte(j) > hi) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits. For E2 82 AC cp goes from 0x02 to 0x82 and then to
      // 0x20AC.
      cp = (cp << 6) | (byte(j) & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (!ok) {
      put_utf8(out, kReplacement);
      // j is at least i + 1, so the outer loop moves forward even when the very first continuation
      // byte is wrong.
      i = j;
      continue;
    }
    put_utf8(out, cp);
    i = j;
  }
  return out;
}

// By hand, as are the two below: a conversion of GLib's gives up at the first lone surrogate,
// where the page's decoder (and this) puts U+FFFD and goes on.
std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  std::size_t i = 0;
  // Reads two bytes at k, so both callers first check that k + 1 is inside the input.
  auto unit = [&](std::size_t k) -> std::uint32_t {
    auto a = static_cast<unsigned char>(in[k]), b = static_cast<unsigned char>(in[k + 1]);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  // Written as i + 1 < size rather than i < size - 1, which would wrap around for empty input.
  while (i + 1 < in.size()) {
    std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        std::uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      // i has moved past the high surrogate alone, so the unit after it is decoded in its own
      // right: D800 0068 gives U+FFFD and then "h".
      put_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      put_utf8(out, kReplacement);
    } else {
      put_utf8(out, u);
    }
  }
  if (i < in.size()) put_utf8(out, kReplacement);  // a lone trailing byte
  return out;
}

// The five bytes the C library's CP1252 leaves undefined are the C1 controls of the same value.
std::string decode_windows_1252(std::string_view in) {
  static constexpr std::array<std::uint16_t, 32> high = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  // Just 0x80 to 0x9F go through the table; other bytes equal their code point. 0x80 becomes
  // high[0], U+20AC, while 0xE9 stays U+00E9.
  for (unsigned char c : in) put_utf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  return out;
}

// Other encodings of the Encoding Standard, through GLib's conversion, one stretch at a time:
// at a malformed or cut-short sequence one U+FFFD, then on with the next byte (g_convert
// itself would fail the whole text there).
std::optional<std::string> decode_iconv(std::string_view in, const char* from) {
  GIConv cd = g_iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<GIConv>(-1)) return std::nullopt;  // NOLINT(performance-no-int-to-ptr): its failure value
  std::string out;
  std::string buf(4096, '\0');
  // g_iconv takes a non-const pointer to the input pointer, which it moves forward; the input
  // bytes themselves are not written.
  auto* src = const_cast<gchar*>(in.data());
  gsize left = in.size();
  while (left > 0) {
    gchar* dst = buf.data();
    gsize room = buf.size();
    // The call advances src and dst and lowers left and room, also when it stops with an error.
    // What was converted before the stop is therefore in buf and is appended before the error is
    // looked at.
    gsize rc = g_iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    if (rc == static_cast<gsize>(-1)) {
      // A full output buffer is no fault in the input: the next round goes on from src with buf
      // empty again.
      if (errno == E2BIG) continue;
      put_utf8(out, kReplacement);
      ++src;
      --left;
      // A call with null buffers puts the converter back in its initial shift state, so the bytes
      // after the skipped one are not read in a state left by the broken sequence.
      g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  g_iconv_close(cd);
  return out;
}

enum class Enc { Utf8, Utf16Le, Utf16Be, Windows1252, Iconv };

// label must be lower-case, because it is compared exactly with the lower-cased value from
// charset_of. iconv_name is set for Enc::Iconv entries and null for the others.
struct Label {
  const char* label;
  Enc enc;
  const char* iconv_name;
};

// Labels of the Encoding Standard (the common ones), mapped to a decoder.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", Enc::Utf8, nullptr},
    {"unicode11utf8", Enc::Utf8, nullptr},
    {"unicode20utf8", Enc::Utf8, nullptr},
    {"utf-8", Enc::Utf8, nullptr},
    {"utf8", Enc::Utf8, nullptr},
    {"x-unicode20utf8", Enc::Utf8, nullptr},
    {"unicodefffe", Enc::Utf16Be, nullptr},
    {"utf-16be", Enc::Utf16Be, nullptr},
    {"csunicode", Enc::Utf16Le, nullptr},
    {"iso-10646-ucs-2", Enc::Utf16Le, nullptr},
    {"ucs-2", Enc::Utf16Le, nullptr},
    {"unicode", Enc::Utf16Le, nullptr},
    {"unicodefeff", Enc::Utf16Le, nullptr},
    {"utf-16", Enc::Utf16Le, nullptr},
    {"utf-16le", Enc::Utf16Le, nullptr},
    {"ansi_x3.4-1968", Enc::Windows1252, nullptr},
    {"ascii", Enc::Windows1252, nullptr},
    {"cp1252", Enc::Windows1252, nullptr},
    {"cp819", Enc::Windows1252, nullptr},
    {"csisolatin1", Enc::Windows1252, nullptr},
    {"ibm819", Enc::Windows1252, nullptr},
    {"iso-8859-1", Enc::Windows1252, nullptr},
    {"iso-ir-100", Enc::Windows1252, nullptr},
    {"iso8859-1", Enc::Windows1252, nullptr},
    {"iso88591", Enc::Windows1252, nullptr},
    {"iso_8859-1", Enc::Windows1252, nullptr},
    {"iso_8859-1:1987", Enc::Windows1252, nullptr},
    {"l1", Enc::Windows1252, nullptr},
    {"latin1", Enc::Windows1252, nullptr},
    {"us-ascii", Enc::Windows1252, nullptr},
    {"windows-1252", Enc::Windows1252, nullptr},
    {"x-cp1252", Enc::Windows1252, nullptr},
    {"iso-8859-2", Enc::Iconv, "ISO-8859-2"},
    {"latin2", Enc::Iconv, "ISO-8859-2"},
    {"iso-8859-5", Enc::Iconv, "ISO-8859-5"},
    {"iso-8859-7", Enc::Iconv, "ISO-8859-7"},
    {"greek", Enc::Iconv, "ISO-8859-7"},
    {"iso-8859-15", Enc::Iconv, "ISO-8859-15"},
    {"latin9", Enc::Iconv, "ISO-8859-15"},
    {"koi8-r", Enc::Iconv, "KOI8-R"},
    {"koi8", Enc::Iconv, "KOI8-R"},
    {"koi8-u", Enc::Iconv, "KOI8-U"},
    {"windows-1250", Enc::Iconv, "CP1250"},
    {"windows-1251", Enc::Iconv, "CP1251"},
    {"windows-1253", Enc::Iconv, "CP1253"},
    {"windows-1254", Enc::Iconv, "CP1254"},
    {"windows-1255", Enc::Iconv, "CP1255"},
    {"windows-1256", Enc::Iconv, "CP1256"},
    {"windows-1257", Enc::Iconv, "CP1257"},
    {"windows-1258", Enc::Iconv, "CP1258"},
    {"shift_jis", Enc::Iconv, "SHIFT_JIS"},
    {"sjis", Enc::Iconv, "SHIFT_JIS"},
    {"euc-jp", Enc::Iconv, "EUC-JP"},
    {"euc-kr", Enc::Iconv, "EUC-KR"},
    {"gbk", Enc::Iconv, "GBK"},
    {"gb2312", Enc::Iconv, "GBK"},
    {"gb18030", Enc::Iconv, "GB18030"},
    {"big5", Enc::Iconv, "BIG5-HKSCS"},
};

}  // namespace

// The number is padded with zeros to three digits, so 42 would print as "042".
std::string status_line(long status) { return fmt::format("{:03} {}", status, reason(status)); }

// Gives text for any input: a missing, malformed or unknown charset ends in UTF-8 decoding, where
// bad bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  // A byte-order mark outranks the declared charset.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8(bytes.substr(3));
  // The mark is cut off before decoding, so it does not show up in the text as U+FEFF.
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), true);
  auto charset = charset_of(content_type);
  if (charset) {
    for (const auto& l : kLabels) {
      if (*charset != l.label) continue;
      switch (l.enc) {
        case Enc::Utf8: return decode_utf8(bytes);
        case Enc::Utf16Le: return decode_utf16(bytes, false);
        case Enc::Utf16Be: return decode_utf16(bytes, true);
        case Enc::Windows1252: return decode_windows_1252(bytes);
        case Enc::Iconv:
          // An empty result means that the converter could not be opened, not that the bytes were
          // bad; the body is then read as UTF-8.
          if (auto s = decode_iconv(bytes, l.iconv_name)) return *s;
          return decode_utf8(bytes);
      }
    }
  }
  return decode_utf8(bytes);
}

}  // namespace orva::stt
