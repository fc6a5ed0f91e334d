// The shell's dispatch runs each handler where it declares: on the UI thread only when it
// says so, everything else on the run time, where the calls of one window to one target
// start in the order they came.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/runtime.hpp"

using shell::json;
using shell::Runs;

namespace {

struct Answered {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::thread::id> thread;  // per call id: where its handler ran
  std::vector<int> order;                         // "append" calls, in the order they ran
  bool release = false;                           // lets "hold" return
};

// Own commands of a test program: each records the thread it ran on under its call's "id".
std::unique_ptr<shell::App> make_app(std::shared_ptr<Answered> seen) {
  shell::Context context;
  context.config.identifier = "org.example.dispatch-test";
  shell::Builder builder;
  builder.commands([seen](std::string_view name) -> std::optional<shell::Command> {
    auto record = [seen](shell::Invoke& call) {
      std::lock_guard lock(seen->mutex);
      seen->thread[call.message.args.value("id", "")] = std::this_thread::get_id();
    };
    if (name == "ui")
      return shell::Command{Runs::on_ui_thread, [record](shell::AppHandle&, shell::Invoke& call) {
                              record(call);
                              call.resolver.resolve(nullptr);
                            }};
    if (name == "worker")
      return shell::Command{Runs::off_ui_thread, [record](shell::AppHandle&, shell::Invoke& call) {
                              record(call);
                              call.resolver.resolve(nullptr);
                            }};
    if (name == "append")
      return shell::Command{Runs::off_ui_thread, [seen](shell::AppHandle&, shell::Invoke& call) {
                              std::lock_guard lock(seen->mutex);
                              seen->order.push_back(call.message.args.value("n", -1));
                              seen->changed.notify_all();
                              call.resolver.resolve(nullptr);
                            }};
    if (name == "hold")
      return shell::Command{Runs::off_ui_thread, [seen](shell::AppHandle&, shell::Invoke& call) {
                              std::unique_lock lock(seen->mutex);
                              seen->changed.wait(lock, [&] { return seen->release; });
                              call.resolver.resolve(nullptr);
                            }};
    return std::nullopt;
  });
  auto built = builder.build(std::move(context));
  return built ? std::make_unique<shell::App>(std::move(*built)) : nullptr;
}

// Calls `command` from `window`; the future holds whether it succeeded.
std::future<bool> call(shell::App& app, const std::string& command, json args, const std::string& window = "main") {
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  app.handle().handle_invoke({{command, std::move(args), window, window, true},
                              shell::Resolver([done](bool ok, json) { done->set_value(ok); })});
  return answer;
}

// Runs the default main context (the UI thread's loop) until `f` is ready.
bool wait_on_ui(std::future<bool>& f) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  return f.get();
}

TEST(Dispatch, EachHandlerRunsWhereItDeclares) {
  auto seen = std::make_shared<Answered>();
  auto app = make_app(seen);
  ASSERT_TRUE(app);
  shell::set_main_thread();  // this test's thread plays the UI thread
  const auto ui = std::this_thread::get_id();

  // From the UI thread: a UI handler answers before the dispatch returns; any other runs elsewhere.
  auto here = call(*app, "ui", {{"id", "ui from ui"}});
  EXPECT_EQ(here.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto away = call(*app, "worker", {{"id", "worker from ui"}});
  ASSERT_TRUE(wait_on_ui(away));

  // From another thread: a UI handler is handed to the UI thread's loop.
  std::future<bool> posted;
  std::thread([&] { posted = call(*app, "ui", {{"id", "ui from elsewhere"}}); }).join();
  ASSERT_TRUE(wait_on_ui(posted));

  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->thread["ui from ui"], ui);
  EXPECT_NE(seen->thread["worker from ui"], ui);
  EXPECT_EQ(seen->thread["ui from elsewhere"], ui);
}

TEST(Dispatch, CallsToOneTargetStartInOrderAndOtherTargetsDoNotWaitForThem) {
  auto seen = std::make_shared<Answered>();
  auto app = make_app(seen);
  ASSERT_TRUE(app);
  // A handler that does not return yet holds only its own target's later calls.
  auto held = call(*app, "hold", json::object());
  auto held_too = call(*app, "hold", json::object());
  constexpr int kCalls = 500;
  std::vector<std::future<bool>> answers;
  for (int n = 0; n < kCalls; ++n) answers.push_back(call(*app, "append", {{"n", n}}, n % 2 ? "main" : "other"));
  for (auto& a : answers) ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(held_too.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  {
    std::lock_guard lock(seen->mutex);
    // Per window the calls ran in the order sent.
    std::map<int, int> last{{0, -2}, {1, -1}};
    for (int n : seen->order) {
      EXPECT_EQ(n, last[n % 2] + 2) << "call " << n << " ran out of order";
      last[n % 2] = n;
    }
    EXPECT_EQ(seen->order.size(), static_cast<std::size_t>(kCalls));
    seen->release = true;
    seen->changed.notify_all();
  }
  EXPECT_TRUE(held.get());
  EXPECT_TRUE(held_too.get());
}

// One message's calls, as the bridge sends a page turn's: a lane's calls keep their order across the
// tasks they go in, arguments left as text are read (by the lane or ahead of it), and a call whose
// text is not JSON, or whose command is unknown, fails alone.
TEST(Dispatch, OneMessagesCallsKeepTheirOrderPerLaneAndEachIsAnsweredOnItsOwn) {
  auto seen = std::make_shared<Answered>();
  auto app = make_app(seen);
  ASSERT_TRUE(app);
  shell::set_main_thread();
  constexpr int kCalls = 1500;
  const std::set<int> broken{100, 257, 1201};  // inside a task, first of a task, among windows taking turns
  // Every call's arguments as text in one message, as a large one leaves them.
  auto message = std::make_shared<std::string>();
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (int n = 0; n < kCalls; ++n) {
    const std::string args = broken.contains(n) ? "{\"n\":" : "{\"n\":" + std::to_string(n) + "}";
    spans.emplace_back(message->size(), args.size());
    *message += args;
  }
  std::shared_ptr<const char> owner(message, message->c_str());
  // The first 800 all to one window, then the windows take turns; a UI call and an unknown one between.
  auto window_of = [](int n) { return n < 800 || n % 2 ? std::string("main") : std::string("other"); };
  std::vector<shell::Invoke> calls;
  std::vector<std::future<bool>> answers;
  std::map<int, std::size_t> answer_of;
  auto add = [&](shell::Invoke invoke) {
    auto done = std::make_shared<std::promise<bool>>();
    answers.push_back(done->get_future());
    invoke.resolver = shell::Resolver([done](bool ok, json) { done->set_value(ok); });
    calls.push_back(std::move(invoke));
  };
  for (int n = 0; n < kCalls; ++n) {
    if (n == 600) {
      add({{"ui", {{"id", "between"}}, "main", "main", true}});
      add({{"nope", json::object(), "main", "main", true}});
    }
    shell::Invoke invoke{{"append", json::object(), window_of(n), window_of(n), true}};
    invoke.pending_args = shell::PendingArgs{owner, std::string_view(*message).substr(spans[n].first, spans[n].second),
                                             shell::kMaxOutsideJsonDepth};
    answer_of[n] = answers.size();
    add(std::move(invoke));
  }
  app->handle().handle_invokes(std::move(calls));
  std::vector<bool> ok;
  for (auto& a : answers) ok.push_back(wait_on_ui(a));
  for (int n = 0; n < kCalls; ++n) EXPECT_EQ(ok[answer_of[n]], !broken.contains(n)) << "call " << n;
  EXPECT_TRUE(ok[answer_of[600] - 2]) << "the UI call";
  EXPECT_FALSE(ok[answer_of[600] - 1]) << "the unknown command";
  std::lock_guard lock(seen->mutex);
  std::map<std::string, std::vector<int>> ran, sent;
  for (int n : seen->order) ran[window_of(n)].push_back(n);
  for (int n = 0; n < kCalls; ++n)
    if (!broken.contains(n)) sent[window_of(n)].push_back(n);
  EXPECT_EQ(ran, sent) << "per window every readable call ran once, in the order sent";
}

}  // namespace
