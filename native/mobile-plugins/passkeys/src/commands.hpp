#pragma once
// Argument records of the passkeys commands, read from JSON as an object (any key
// order, unknown keys skipped) or as an array (positional, in declared order).
#include <cstdint>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace passkeys {

inline constexpr const char* kNotSupported = "passkeys are not supported on this platform";

struct AllowCredential {
  std::string id;
  std::vector<std::string> transports;
};

std::string default_user_display_name();
std::string default_user_verification();
std::string default_attestation();
inline constexpr std::uint64_t kDefaultTimeoutMs = 60000;

struct RegisterOptions {
  std::string challenge;
  std::string rp_id;
  std::string rp_name;
  std::string user_id;
  std::string user_name;
  std::string user_display_name = default_user_display_name();
  std::string user_verification = default_user_verification();
  std::string attestation = default_attestation();
  std::uint64_t timeout_ms = kDefaultTimeoutMs;
  std::vector<AllowCredential> exclude_credentials;
};

struct AuthenticateOptions {
  std::string challenge;
  std::string rp_id;
  std::vector<AllowCredential> allow_credentials;
  std::string user_verification = default_user_verification();
  std::uint64_t timeout_ms = kDefaultTimeoutMs;
};

// Failures carry the reader's message ("missing field `rp_name`", "invalid length 1, ...").
shell::Result<RegisterOptions> read_register_options(const shell::json& value);
shell::Result<AuthenticateOptions> read_authenticate_options(const shell::json& value);
shell::Result<AllowCredential> read_allow_credential(const shell::json& value);

}  // namespace passkeys
