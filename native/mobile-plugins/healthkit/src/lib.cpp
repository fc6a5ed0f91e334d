/*
 * Builds the healthkit plug-in from two commands that check their arguments and then give a fixed
 * answer: no records, and no authorization.
 */
#include "device_plugin.hpp"
#include "mobile/healthkit.hpp"
#include "shell/args.hpp"

namespace healthkit {
namespace {

using shell::json;

shell::Result<json> query_health_data(shell::AppHandle&, const json& args) {
  plugin_args::Reader r(args, "query_health_data");
  // The reader keeps its first failure, so the order of these reads decides which key is reported
  // when several are wrong.
  r.text("dataType");
  r.text("start");
  r.text("end");
  if (!r.ok()) return shell::fail(r.error());
  return json::array();  // no health store on this platform
}

shell::Result<json> request_health_authorization(shell::AppHandle&, const json& args) {
  plugin_args::Reader r(args, "request_health_authorization");
  // Requires a list of strings but does not look at which types are named.
  r.texts("types");
  if (!r.ok()) return shell::fail(r.error());
  return false;
}

}  // namespace

std::unique_ptr<shell::Plugin> init() {
  return std::make_unique<device_plugin::DevicePlugin>(
      "healthkit", device_plugin::Commands{
                       {"query_health_data", query_health_data},
                       {"request_health_authorization", request_health_authorization},
                   });
}

}  // namespace healthkit
