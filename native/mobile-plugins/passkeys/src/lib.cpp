/*
 * Builds the plug-in that answers the three passkey commands. Availability is answered with false
 * whatever the arguments, while the other two read their options in full and then fail, so
 * malformed options get their own message and only well-formed ones get the refusal.
 */
#include "commands.hpp"
#include "device_plugin.hpp"
#include "mobile/passkeys.hpp"
#include "shell/args.hpp"

namespace passkeys {
namespace {

using shell::json;

// Reads `options` with `reader`, then refuses: there is no platform passkey service here.
template <class Read>
shell::Result<json> check_then_refuse(const json& args, const char* command, Read reader) {
  plugin_args::Reader r(args, command);
  // A null value passes this step and is turned down by the record reader instead, with a type
  // message.
  const json* options = r.required("options");
  if (!r.ok()) return shell::fail(r.error());
  if (auto parsed = reader(*options); !parsed) {
    r.fail("options", parsed.error());
    return shell::fail(r.error());
  }
  return shell::fail(kNotSupported);
}

}  // namespace

std::unique_ptr<shell::Plugin> init() {
  return std::make_unique<device_plugin::DevicePlugin>(
      "passkeys",
      device_plugin::Commands{
          {"passkey_register",
           [](shell::AppHandle&, const json& a) {
             return check_then_refuse(a, "passkey_register", read_register_options);
           }},
          {"passkey_authenticate",
           [](shell::AppHandle&, const json& a) {
             return check_then_refuse(a, "passkey_authenticate", read_authenticate_options);
           }},
          {"passkey_is_available", [](shell::AppHandle&, const json&) -> shell::Result<json> { return false; }},
      });
}

}  // namespace passkeys
