#include "answer_json.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "shell/json.hpp"

namespace shell::sql {

namespace {

// The length of the well-formed UTF-8 sequence at `p`, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  unsigned c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// What `n` bytes of text take in a JSON answer at most, quotes and escapes included.
std::size_t text_cost(const char* p, std::size_t n) {
  std::size_t cost = n + 2;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\')
      cost += 1;
    else if (c < 0x20)
      cost += 5;  // \u00XX
    else if (c >= 0x80)
      cost += 2;  // a bad byte becomes U+FFFD
  }
  return cost;
}

template <class T>
void append_number(std::string& out, T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

void append_text(std::string& out, const char* text, std::size_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + n;
  out += '"';
  while (p < end) {
    const auto* run = p;
    // Eight bytes at a time while none of them needs a look (most text).
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      // A byte of 0x80 or more, below 0x20, a quote or a backslash.
      if ((v & highs) | ((v - ones * 0x20) & ~v & highs) | zero_byte(v ^ (ones * '"')) | zero_byte(v ^ (ones * '\\')))
        break;
      p += 8;
    }
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned c = *p;
    if (c >= 0x80) {
      std::size_t len = utf8_length(p, end);
      if (len == 0) {
        // Rare: the writer's own replacement rules, byte for byte.
        out.resize(start);
        out += json(std::string(text, n)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
    ++p;
  }
  out += '"';
}

bool append_column(std::string& out, sqlite3_stmt* stmt, int col, std::size_t limit) {
  auto room = [&] { return out.size() < limit ? limit - out.size() : 0; };
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: append_number(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, col))); break;
    case SQLITE_FLOAT: out += json(sqlite3_column_double(stmt, col)).dump(); break;
    case SQLITE_TEXT: {
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      if (n + 2 > room()) return false;
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // Escapes can make it up to six times as long: count first when that could matter.
      if (6 * n + 2 > room() && text_cost(p, n) > room()) return false;
      append_text(out, p, n);
      break;
    }
    case SQLITE_BLOB: {
      // At least "0," for each byte.
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      if (n > room() / 2) return false;
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
      out += '[';
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        append_number(out, static_cast<unsigned>(p[i]));
      }
      out += ']';
      break;
    }
    default: out += "null"; break;
  }
  return out.size() <= limit;
}

}  // namespace shell::sql
