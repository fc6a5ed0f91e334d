#pragma once
// minisign public keys and signatures (Ed25519): parsing and verification.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the file itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // covers the signature and the trusted comment
};

// The key as minisign prints it: the id's bytes in reverse order, upper-case hex.
std::string key_id_text(const KeyId& id);

// Accepts the text of a public-key file (comment line, key line), the key line alone,
// or the standard base64 of a key file (the form the configuration carries).
Result<PublicKey> parse_public_key(std::string_view text);
// Accepts the text of a signature file or its standard base64.
Result<Signature> parse_signature(std::string_view text);

// Both the signature and the trusted comment's global signature must verify, with
// the key whose id the signature names.
Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// Standard base64 with padding; none on any other character.
Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace shell::minisign
