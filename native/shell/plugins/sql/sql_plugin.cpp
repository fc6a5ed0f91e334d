#include "sql_plugin.hpp"

#include "shell/app.hpp"
#include "shell/args.hpp"

namespace shell::sql {

SqlPlugin::SqlPlugin(std::filesystem::path base_dir, std::chrono::milliseconds time_limit)
    : service_(std::make_shared<SqlService>(std::move(base_dir), time_limit)) {}

Status SqlPlugin::initialize(AppHandle& app, const json&) {
  if (!service_) service_ = std::make_shared<SqlService>(app.paths().app_config_dir);
  return {};
}

namespace {

struct Statement {
  std::string db;
  std::string query;
  json values;  // a list; absent or null reads as none
};

// The arguments of select and execute; the call is answered with the failure when they do not read.
std::optional<Statement> read_statement(Invoke& call, plugin_args::Reader& args) {
  auto db = args.text("db");
  auto query = args.text("query");
  json values = args.any("values");
  if (args.ok() && !values.is_null() && !values.is_array())
    args.fail("values", shell::invalid_type(values, "a sequence"));
  if (!args.ok()) return call.resolver.reject(args.error()), std::nullopt;
  if (values.is_null()) values = json::array();
  return Statement{std::move(*db), std::move(*query), std::move(values)};
}

}  // namespace

std::optional<Command> SqlPlugin::command(std::string_view command) {
  static constexpr Handler<SqlPlugin> commands[] = {
      {"load", Runs::off_ui_thread,
       [](SqlPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto db = args.text("db");
         if (!args.ok()) return call.resolver.reject(args.error());
         auto loaded = self.service_->load(*db);
         loaded ? call.resolver.resolve(*loaded) : call.resolver.reject(loaded.error());
       }},
      {"select", Runs::off_ui_thread,
       [](SqlPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto st = read_statement(call, args);
         if (!st) return;
         self.service_->select_async(std::move(st->db), std::move(st->query), std::move(st->values),
                                     [resolver = call.resolver](Result<std::string> r) {
                                       r ? resolver.resolve_json_text(std::move(*r)) : resolver.reject(r.error());
                                     });
       }},
      {"execute", Runs::off_ui_thread,
       [](SqlPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto st = read_statement(call, args);
         if (!st) return;
         self.service_->execute_async(
             std::move(st->db), std::move(st->query), std::move(st->values),
             [resolver = call.resolver](Result<ExecResult> r) {
               r ? resolver.resolve(json::array({r->rows_affected, r->last_insert_id})) : resolver.reject(r.error());
             });
       }},
      {"close", Runs::off_ui_thread,
       [](SqlPlugin& self, AppHandle&, Invoke& call, plugin_args::Reader& args) {
         auto db = args.optional_text("db");
         if (!args.ok()) return call.resolver.reject(args.error());
         auto closed = self.service_->close(db);
         closed ? call.resolver.resolve(true) : call.resolver.reject(closed.error());
       }},
  };
  if (!service_) {
    // Known commands are refused in words while the service is missing.
    if (!has_handler(commands, command)) return std::nullopt;
    return refusing("the SQL service is not initialised");
  }
  // The page's calls are read on an SQL worker when one is idle: the statement then starts on
  // the same thread, with no second hand-over between threads.
  auto found = find_handler(commands, *this, command);
  if (found) found->lane_first_choice = &service_->workers();
  return found;
}

std::unique_ptr<Plugin> init() { return std::make_unique<SqlPlugin>(); }

}  // namespace shell::sql
