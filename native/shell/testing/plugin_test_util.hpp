#pragma once
// Calls a plug-in's handler the way the shell does and waits for its one answer.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/plugin.hpp"
#include "shell/runtime.hpp"

namespace plugin_test {

struct Answer {
  bool handled = false;
  bool ok = false;
  shell::json value;  // the result, or the error text as a JSON string
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

// The queue a plug-in's calls off the UI thread wait in, as the shell keeps one per window and target.
inline std::shared_ptr<shell::SerialQueue> lane_of(const shell::Plugin& plugin, shell::Runtime* first_choice) {
  static std::mutex mutex;
  static std::map<std::pair<const shell::Plugin*, shell::Runtime*>, std::shared_ptr<shell::SerialQueue>> lanes;
  std::lock_guard lock(mutex);
  auto& lane = lanes[{&plugin, first_choice}];
  if (!lane) lane = std::make_shared<shell::SerialQueue>(shell::runtime(), first_choice);
  return lane;
}

// Starts the call where the shell would run it (a handler that runs off the UI thread in
// the plug-in's lane on the run time, one that needs the UI thread on the calling thread)
// and returns a future of its answer (handled=false answers at once).
inline std::future<Answer> call_async(shell::Plugin& plugin, const std::string& command,
                                      shell::json args = shell::json::object(), shell::AppHandle app = {},
                                      std::string window = "main") {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  shell::Invoke invoke{{"plugin:" + plugin.name() + "|" + command, std::move(args), window, window, true},
                       shell::Resolver([promise](bool ok, shell::json v) {
                         promise->set_value({true, ok, std::move(v)});
                       })};
  auto found = plugin.command(command);
  if (!found) {
    promise->set_value({false, false, nullptr});
  } else if (found->runs == shell::Runs::on_ui_thread) {
    found->run(app, invoke);
  } else {
    lane_of(plugin, found->lane_first_choice)
        ->post([run = std::move(found->run), app, invoke = std::move(invoke)]() mutable { run(app, invoke); });
  }
  return future;
}

// An app of the shell to hold plug-in state.
inline std::unique_ptr<shell::App> make_app(std::string identifier, std::string product_name = "") {
  shell::Context context;
  context.config.identifier = std::move(identifier);
  context.config.product_name = std::move(product_name);
  auto built = shell::Builder().build(std::move(context));
  return built ? std::make_unique<shell::App>(std::move(*built)) : nullptr;
}

inline Answer call(shell::Plugin& plugin, const std::string& command, shell::json args = shell::json::object(),
                   shell::AppHandle app = {}) {
  auto f = call_async(plugin, command, std::move(args), std::move(app));
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {true, false, "timed out"};
  return f.get();
}

}  // namespace plugin_test
