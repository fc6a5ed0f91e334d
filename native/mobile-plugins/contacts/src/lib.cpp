/*
 * Builds the contacts plug-in from two commands with fixed answers: a search finds nothing and a
 * permission request is declined. The search still checks its arguments, so a malformed call
 * fails.
 */
#include "device_plugin.hpp"
#include "mobile/contacts.hpp"
#include "shell/args.hpp"

namespace contacts {
namespace {

using shell::json;

shell::Result<json> search_contacts(shell::AppHandle&, const json& args) {
  plugin_args::Reader r(args, "search_contacts");
  // Only presence and type matter, so an empty query passes.
  r.text("query");
  if (!r.ok()) return shell::fail(r.error());
  return json::array();
}

// Arguments are ignored, so unexpected keys cause no error.
shell::Result<json> request_contacts_permission(shell::AppHandle&, const json&) { return false; }

}  // namespace

std::unique_ptr<shell::Plugin> init() {
  return std::make_unique<device_plugin::DevicePlugin>("contacts",
                                                       device_plugin::Commands{
                                                           {"search_contacts", search_contacts},
                                                           {"request_contacts_permission", request_contacts_permission},
                                                       });
}

}  // namespace contacts
