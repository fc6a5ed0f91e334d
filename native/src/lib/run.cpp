#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context.hpp"
#include "core_plugins.hpp"
#include "deep_link_plugin.hpp"
#include "dialog_plugin.hpp"
#include "dispatch.hpp"
#include "fs_plugin.hpp"
#include "log_plugin.hpp"
#include "meeting/meeting_capture.hpp"
#include "mobile/audio_capture.hpp"
#include "mobile/contacts.hpp"
#include "mobile/healthkit.hpp"
#include "mobile/messages.hpp"
#include "mobile/passkeys.hpp"
#include "notification.hpp"
#include "opener_plugin.hpp"
#include "setup.hpp"
#include "shell/app.hpp"
#include "single_instance_plugin.hpp"
#include "sql_plugin.hpp"
#include "updater_plugin.hpp"

namespace orva {
namespace {

struct ContextJob {
  shell::Assets assets;
  std::optional<shell::Result<shell::Context>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // Nothing may leave a thread's entry: a failure to build is the build's error.
  try {
    job->result = build_app_context(job->assets);
  } catch (const std::exception& e) {
    job->result = shell::fail(e.what());
  } catch (...) {
    job->result = shell::fail("unknown error");
  }
  if (!*job->result) std::fprintf(stderr, "build_app_context failed: %s\n", job->result->error().c_str());
  return nullptr;
}

// The context is built on its own thread with a large stack, joined at once.
shell::Context build_context_on_thread(shell::Assets assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, build_context_thread, &job); rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_setname_np(thread, "gen-app-context");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    std::exit(101);
  }
  return std::move(**job.result);
}

// What the program tells its updater beyond the configuration. Test builds also take
// a local stand-in feed, its certificate, a key and a scratch install target from the environment.
shell::updater::Options updater_overrides() {
  shell::updater::Options o;
  o.user_agent = "orva-updater";
#ifdef ORVA_TEST_BUILD
  if (const char* v = std::getenv("ORVA_UPDATER_ENDPOINT"); v && *v) o.endpoints = {v};
  if (const char* v = std::getenv("ORVA_UPDATER_CA_FILE"); v && *v) o.ca_file = v;
  if (const char* v = std::getenv("ORVA_UPDATER_INSTALL_TARGET"); v && *v) o.install_target = v;
  if (const char* v = std::getenv("ORVA_UPDATER_PUBKEY"); v && *v) o.pubkey = v;
#endif
  return o;
}

}  // namespace

void register_services(shell::Builder& builder) {
  builder.plugin(std::make_unique<shell::plugins::SingleInstancePlugin>(
      [](shell::AppHandle&, const std::vector<std::string>&, const std::string&) {}));
  builder.plugin(std::make_unique<shell::plugins::LogPlugin>(shell::log::Level::Info));
  builder.plugin(shell::notification::init());
  builder.plugin(shell::fs::init());
  builder.plugin(shell::dialog::init());
  builder.plugin(shell::sql::init());
  builder.plugin(healthkit::init());
  builder.plugin(contacts::init());
  builder.plugin(messages::init());
  builder.plugin(::audio_capture::init());
  builder.plugin(passkeys::init());
  builder.plugin(std::make_unique<shell::plugins::DeepLinkPlugin>());
  builder.plugin(shell::opener::init());
  builder.plugin(std::make_unique<shell::plugins::GlobalShortcutPlugin>());
  builder.plugin(shell::updater::init());
  // The second registration replaces the first.
  builder.plugin(std::make_unique<shell::updater::UpdaterPlugin>(updater_overrides()));
}

void run(int argc, char** argv) {
  shell::Builder builder;
  builder.args(std::vector<std::string>(argv, argv + argc));
  register_services(builder);
  for (auto& group : shell::core::plugins()) builder.core_plugin(std::move(group));

  builder.manage(std::make_shared<meeting::MeetingCaptureState>());

  builder.on_menu_event(handle_app_menu_event);
  builder.setup(setup_app);
  builder.commands(dispatch_command);

  auto context = build_context_on_thread(embedded_assets());
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while running application: %s\n", app.error().c_str());
    std::exit(101);
  }
#ifdef ORVA_TEST_BUILD
  // Lets end-to-end tests see a page event reach a native listener and come back.
  auto handle = app->handle();
  handle.listen("test://ping", [handle](const shell::Event& e) { (void)handle.emit("test://pong", e.payload); });
  // Benchmarks (bench/ipc): one page event asks for `count` native emits of test://pong, sent from the run time.
  handle.listen("test://burst", [handle](const shell::Event& e) {
    auto count = e.payload.is_number_unsigned() ? e.payload.get<std::uint64_t>() : 0;
    for (std::uint64_t i = 0; i < count; ++i) (void)handle.emit("test://pong", i);
  });
#endif
  app->run();
}

}  // namespace orva
