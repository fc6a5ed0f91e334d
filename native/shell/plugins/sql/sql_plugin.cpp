#include "sql_plugin.hpp"

#include "plugin_args.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace shell::sql {

SqlPlugin::SqlPlugin(std::filesystem::path base_dir, std::chrono::milliseconds time_limit)
    : service_(std::make_shared<SqlService>(std::move(base_dir), time_limit)) {}

Status SqlPlugin::initialize(AppHandle& app, const json&) {
  if (!service_) service_ = std::make_shared<SqlService>(app.paths().app_config_dir);
  return {};
}

bool SqlPlugin::on_invoke(AppHandle&, Invoke& invoke) {
  const auto& cmd = parse_plugin_command(invoke.message.command);
  std::string command = cmd ? cmd->command : invoke.message.command;
  if (command != "load" && command != "select" && command != "execute" && command != "close") return false;

  Resolver resolver = invoke.resolver;
  if (!service_) {
    resolver.reject("the SQL service is not initialised");
    return true;
  }
  plugin_args::Reader args(invoke.message.args, command);

  if (command == "close") {
    auto db = args.optional_text("db");
    if (!args.ok()) return resolver.reject(args.error()), true;
    auto service = service_;
    shell::runtime().spawn([service, db, resolver] {
      auto st = service->close(db);
      st ? resolver.resolve(true) : resolver.reject(st.error());
    });
    return true;
  }

  auto db = args.text("db");
  if (command == "load") {
    if (!args.ok()) return resolver.reject(args.error()), true;
    service_->load_async(*db,
                         [resolver](Result<std::string> r) { r ? resolver.resolve(*r) : resolver.reject(r.error()); });
    return true;
  }

  auto query = args.text("query");
  json values = args.any("values");
  if (args.ok() && !values.is_null() && !values.is_array())
    args.fail("values", shell::invalid_type(values, "a sequence"));
  if (!args.ok()) return resolver.reject(args.error()), true;
  if (values.is_null()) values = json::array();

  if (command == "select") {
    service_->select_async(*db, *query, std::move(values), [resolver](Result<std::string> r) {
      r ? resolver.resolve_json_text(std::move(*r)) : resolver.reject(r.error());
    });
  } else {
    service_->execute_async(*db, *query, std::move(values), [resolver](Result<ExecResult> r) {
      r ? resolver.resolve(json::array({r->rows_affected, r->last_insert_id})) : resolver.reject(r.error());
    });
  }
  return true;
}

std::unique_ptr<Plugin> init() { return std::make_unique<SqlPlugin>(); }

}  // namespace shell::sql
