/*
 * Offers the updater to the page as plugin commands. check stores a release it finds as an app
 * resource and answers with its rid; the other commands pass that rid to fetch, which downloads,
 * installs or does both on the stored PendingUpdate. initialize must run first, since it builds
 * the Updater from the configuration and the overrides.
 */
#include "updater_plugin.hpp"

#include <mutex>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace shell::updater {

namespace {

// What the page holds by rid between check and install.
struct PendingUpdate {
  Update update;
  // fetch holds this until it returns, so two commands on one rid run one after the other and
  // package is not replaced while an install reads it.
  std::mutex mutex;
  std::optional<std::vector<std::uint8_t>> package;  // set once downloaded and verified
};

// Entries of the wrong type are skipped without an error, so a mistake in the configuration shows
// only later, for example as check's "no update endpoint is configured".
Options options_from_config(const json& config) {
  Options o;
  if (config.is_object()) {
    if (auto e = config.find("endpoints"); e != config.end() && e->is_array())
      for (const auto& v : *e)
        if (v.is_string()) o.endpoints.push_back(v.get<std::string>());
    if (auto k = config.find("pubkey"); k != config.end() && k->is_string()) o.pubkey = k->get<std::string>();
  }
  return o;
}

// Without a channel the callbacks stay empty, and download tests each one before calling it.
// Otherwise the three share one Channel, which lives as long as any of them.
Progress channel_progress(std::optional<Channel> channel) {
  if (!channel) return {};
  auto ch = std::make_shared<Channel>(std::move(*channel));
  Progress p;
  p.started = [ch](std::optional<std::uint64_t> length) {
    ch->send({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  };
  p.chunk = [ch](std::size_t n) { ch->send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
  p.finished = [ch] { ch->send({{"event", "Finished"}}); };
  return p;
}

}  // namespace

Status UpdaterPlugin::initialize(AppHandle&, const json& config) {
  Options o = options_from_config(config);
  // An empty override counts as not set, so it cannot clear a configured value.
  if (overrides_) {
    if (!overrides_->endpoints.empty()) o.endpoints = overrides_->endpoints;
    if (!overrides_->pubkey.empty()) o.pubkey = overrides_->pubkey;
    if (!overrides_->install_target.empty()) o.install_target = overrides_->install_target;
    if (!overrides_->ca_file.empty()) o.ca_file = overrides_->ca_file;
    if (!overrides_->user_agent.empty()) o.user_agent = overrides_->user_agent;
  }
  updater_ = std::make_shared<Updater>(std::move(o));
  return {};
}

void UpdaterPlugin::check(AppHandle& app, const Resolver& resolver) const {
  auto found = updater_->check(app.context().package.version);
  if (!found) {
    shell::log::warn("updater", "[updater] check failed: {}", found.error());
    return resolver.reject(found.error());
  }
  // null tells the page that nothing newer exists; no resource is made for it.
  if (!*found) return resolver.resolve(nullptr);
  auto pending = std::make_shared<PendingUpdate>();
  pending->update = std::move(**found);
  const auto& u = pending->update;
  json record = {{"currentVersion", u.current_version},
                 {"version", u.version},
                 {"date", u.date},
                 {"body", u.body},
                 {"rawJson", u.raw}};
  // The page gets copies and a rid. fetch later works from the Update stored here, so changing the
  // record does not change what is downloaded.
  record["rid"] = app.add_resource(pending);
  resolver.resolve(std::move(record));
}

// With install alone, an earlier download on the same rid must have filled the package; with both
// flags, the fresh download is what gets installed.
void UpdaterPlugin::fetch(AppHandle& app, Invoke& call, plugin_args::Reader& args, bool download, bool install) const {
  const Resolver& resolver = call.resolver;
  auto rid = args.u32("rid");
  if (!args.ok()) return resolver.reject(args.error());
  auto pending = app.resource<PendingUpdate>(*rid);
  if (!pending) return resolver.reject(fmt::format("update resource {} not found", *rid));
  std::optional<Channel> channel;
  if (download) channel = app.channel_from_arg(call.message, args.any("onEvent"));

  auto progress = channel_progress(std::move(channel));
  std::lock_guard lock(pending->mutex);
  if (download) {
    auto bytes = updater_->download(pending->update, progress);
    if (!bytes) {
      shell::log::warn("updater", "[updater] download refused: {}", bytes.error());
      return resolver.reject(bytes.error());
    }
    // Reached only with verified bytes; a failed download returns above and leaves an earlier
    // package in place.
    pending->package = std::move(*bytes);
  }
  if (install) {
    if (!pending->package) return resolver.reject("the update has not been downloaded");
    if (auto st = updater_->install(pending->update, *pending->package); !st) {
      shell::log::warn("updater", "[updater] install failed: {}", st.error());
      return resolver.reject(st.error());
    }
    shell::log::info("updater", "[updater] version {} installed for the next start", pending->update.version);
  }
  resolver.resolve(nullptr);
}

// The last three entries differ only in the download and install flags they give to fetch. The
// commands wait on network or disk, so they are marked to run off the UI thread.
std::optional<Command> UpdaterPlugin::command(std::string_view command) {
  static constexpr Handler<UpdaterPlugin> commands[] = {
      {"check", Runs::off_ui_thread,
       [](UpdaterPlugin& self, AppHandle& app, Invoke& call, auto&) { self.check(app, call.resolver); }},
      {"download", Runs::off_ui_thread,
       [](UpdaterPlugin& self, AppHandle& app, Invoke& call, auto& args) { self.fetch(app, call, args, true, false); }},
      {"install", Runs::off_ui_thread,
       [](UpdaterPlugin& self, AppHandle& app, Invoke& call, auto& args) { self.fetch(app, call, args, false, true); }},
      {"download_and_install", Runs::off_ui_thread,
       [](UpdaterPlugin& self, AppHandle& app, Invoke& call, auto& args) { self.fetch(app, call, args, true, true); }},
  };
  // Before initialize, a name from the table is answered with a refusal, while an unknown name
  // still gives nullopt.
  if (!updater_) {
    if (!has_handler(commands, command)) return std::nullopt;
    return refusing("the updater is not initialised");
  }
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::updater
