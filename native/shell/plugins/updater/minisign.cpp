/*
 * Parses minisign keys and signatures and checks them with libsodium. Both parsers turn their
 * input into file text, split it into lines, decode the base64 and copy fields at fixed offsets
 * into a struct; verify works on those structs alone. Malformed input comes back as an error
 * message in the Result. The only state shared between calls is the one-time libsodium
 * initialisation.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>
#include <cstring>
#include <vector>

namespace shell::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxText = std::size_t{64} << 10;  // far above any real key or signature file

// The static runs sodium_init once, even with several threads calling. It returns 1 when the
// library was already initialised, so anything from 0 up counts as ready.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// The views point into `text`, which must outlive them. Blank lines at the end are dropped and
// inner ones kept: "a\r\n\nb\n\n" gives "a", "", "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Keys and signatures arrive either as their file text or as the base64 of it.
Result<std::string> as_file_text(std::string_view text) {
  // Checked first, so oversized input is neither trimmed, decoded nor copied.
  if (text.size() > kMaxText) return fail("minisign text is too long");
  auto t = trim(text);
  if (t.starts_with(kUntrusted)) return std::string(text);
  auto decoded = base64_decode(t);
  if (decoded && std::string_view(*decoded).starts_with(kUntrusted)) return *decoded;
  // A bare key line ends up here: it decodes, but not to text with the comment prefix, so it is
  // passed on unchanged for parse_public_key to accept.
  return std::string(text);
}

}  // namespace

// Bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
std::string key_id_text(const KeyId& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  // Four characters carry three bytes; the extra 3 make up for the division rounding down.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so even a newline stops the decoder, and callers trim
  // first. When given an end pointer it can report success after stopping early, hence the
  // comparison with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  out.resize(len);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  sodium_ready();
  // The length macro counts the terminating NUL, which the strlen below cuts off again; an empty
  // input gives an empty string.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<PublicKey> parse_public_key(std::string_view input) {
  auto text = as_file_text(input);
  if (!text) return fail(text.error());
  auto lines = split_lines(*text);
  std::string_view key_line;
  // A single line counts as a key only if it is not a comment, so a file cut off after its comment
  // is refused.
  if (lines.size() == 1 && !lines[0].starts_with(kUntrusted)) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else {
    return fail("invalid minisign public key: expected a comment line and a key line");
  }
  auto raw = base64_decode(trim(key_line));
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. The copies below rely on this
  // size.
  if (!raw || raw->size() != 42) return fail("invalid minisign public key: the key line is not a base64 Ed25519 key");
  if (raw->compare(0, 2, "Ed") != 0) return fail("invalid minisign public key: unsupported algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view input) {
  auto text = as_file_text(input);
  if (!text) return fail(text.error());
  auto lines = split_lines(*text);
  // The four lines are the comment, the signature, the trusted comment and the global signature,
  // in that order.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("invalid minisign signature: expected four lines with an untrusted and a trusted comment");
  auto raw = base64_decode(trim(lines[1]));
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
  if (!raw || raw->size() != 74) return fail("invalid minisign signature: the signature line is malformed");
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return fail("invalid minisign signature: unsupported algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Kept without trimming, because verify feeds these exact bytes to the global signature check.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return fail("invalid minisign signature: the global signature is malformed");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  // The id is only a label inside the signature file. Comparing it gives a clearer message for the
  // wrong key; the proof is in the checks below.
  if (sig.key_id != key.key_id)
    return fail(fmt::format("signature was made with key {} but the trusted key is {}", key_id_text(sig.key_id),
                            key_id_text(key.key_id)));
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const std::uint8_t* signed_bytes = data.data();
  std::size_t signed_len = data.size();
  if (sig.prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    signed_bytes = digest.data();
    signed_len = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes, signed_len, key.key.data()) != 0)
    return fail("signature verification failed: the package does not match its signature");
  // The global signature covers the 64 signature bytes followed by the comment without its prefix:
  // a 12-character comment makes a 76-byte message.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("signature verification failed: the trusted comment does not match its signature");
  return {};
}

}  // namespace shell::minisign
