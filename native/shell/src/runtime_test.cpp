// Exceptions never leave a page call's handling: the bridge and the workers
// answer the call with the exception's text and carry on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

using shell::json;

namespace {

struct Answer {
  bool ok;
  json value;
};

shell::Resolver resolver_into(std::shared_ptr<std::promise<Answer>> promise) {
  return shell::Resolver([promise](bool ok, json value) { promise->set_value({ok, std::move(value)}); });
}

Answer wait(std::future<Answer>& f) {
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "no answer"};
  return f.get();
}

TEST(Runtime, ATaskThatThrowsAnswersItsCallAndTheWorkerGoesOn) {
  shell::Runtime rt(1);
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  {
    shell::CallScope scope(resolver_into(promise));
    // A nested task started from the call's task still belongs to that call.
    rt.spawn([&rt] { rt.spawn([] { (void)json("text").get<int>(); }); });
  }
  auto got = wait(answer);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.value, "[json.exception.type_error.302] type must be number, but is string");
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Past the bound a page call's task is refused with the text, and what was queued runs; the
// program's own work and a lane's drain are never refused.
TEST(Runtime, PastTheBoundAPageCallsTaskIsRefusedAndTheQueuedOnesRun) {
  shell::Runtime rt(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  rt.spawn_native([released] { released.wait(); });  // holds the one worker
  std::atomic<std::size_t> ran{0};
  for (std::size_t i = 0; i < shell::Runtime::kMaxQueuedTasks; ++i) rt.spawn([&ran] { ++ran; });
  auto promise = std::make_shared<std::promise<Answer>>();
  auto refused = promise->get_future();
  {
    shell::CallScope scope(resolver_into(promise));
    rt.spawn([&ran] { ++ran; });
  }
  auto got = wait(refused);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.value, shell::Runtime::kBusyText);
  // A lane at its own bound says so; its drain is the program's work and still queues.
  auto lane = std::make_shared<shell::SerialQueue>(rt);
  EXPECT_TRUE(lane->post([&ran] { ++ran; }, 2));
  EXPECT_TRUE(lane->post([&ran] { ++ran; }, 2));
  EXPECT_FALSE(lane->post([&ran] { ++ran; }, 2));
  std::promise<void> after;
  rt.spawn_native([&] { after.set_value(); });
  release.set_value();
  ASSERT_EQ(after.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (int i = 0; i < 1000 && ran < shell::Runtime::kMaxQueuedTasks + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran.load(), shell::Runtime::kMaxQueuedTasks + 2);
}

// A lane given a first choice runs on an idle worker of it when there is one, else on its own run
// time: it never waits behind the first choice's busy workers, and no task is lost on the way.
TEST(Runtime, ALaneTakesAnIdleWorkerOfItsFirstChoiceAndNeverWaitsForABusyOne) {
  shell::Runtime first(2), own(1);
  auto lane = std::make_shared<shell::SerialQueue>(own, &first);
  struct Round {
    bool hold_first, hold_own;
  };
  for (const Round round : {Round{false, true}, Round{true, false}, Round{false, false}, Round{false, true}}) {
    // Every worker of a held run time waits until the round is over.
    std::promise<void> release;
    auto released = release.get_future().share();
    auto held = std::make_shared<std::atomic<std::size_t>>(0);
    std::size_t holding = 0;
    for (auto [rt, hold] : {std::pair{&first, round.hold_first}, std::pair{&own, round.hold_own}}) {
      if (!hold) continue;
      for (std::size_t i = 0; i < rt->size(); ++i) rt->spawn_native([held, released] { ++*held, released.wait(); });
      holding += rt->size();
    }
    for (int i = 0; i < 10'000 && *held < holding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(*held, holding);
    // A worker that is free but not yet back waiting (just started, or just done) is not idle yet.
    for (int i = 0; i < 10'000 && !round.hold_first && first.idle() < first.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> order;
    std::promise<void> done;
    constexpr int kTasks = 200;
    for (int i = 0; i < kTasks; ++i)
      lane->post([&order, &done, i] {
        order.push_back(i);
        if (i == kTasks - 1) done.set_value();
      });
    const bool ran = done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(ran) << "the lane waited (first choice held: " << round.hold_first << ")";
    std::vector<int> expected(kTasks);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
  }
}

// A queue posted to from a lane's task that released the lane's order starts on that task's
// worker, and the lane goes on elsewhere meanwhile, in order; without the release, or from a
// thread that is no worker of the queue's run time, the post returns at once and the queue's
// task runs on a worker.
TEST(Runtime, AQueuePostedHereStartsOnTheWorkerWhoseLaneWentOnWithoutIt) {
  shell::Runtime own(2), sql(2);
  const struct {
    const char* name;
    bool from_lane, release;
    bool starts_here;
  } cases[] = {
      {"a lane task that released its order", true, true, true},
      {"a lane task that kept its order", true, false, false},
      {"a thread outside the run times", false, false, false},
  };
  for (const auto& c : cases) {
    // The lane takes an SQL worker only when one waits.
    for (int i = 0; i < 10'000 && sql.idle() < sql.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto lane = std::make_shared<shell::SerialQueue>(own, &sql);
    auto conn = std::make_shared<shell::SerialQueue>(sql);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<std::thread::id> runner;
    std::promise<std::thread::id> poster;
    std::promise<void> returned;  // post_here came back
    auto post = [&] {
      conn->post_here([&runner, released] {
        runner.set_value(std::this_thread::get_id());
        released.wait();  // a statement that runs on
      });
      poster.set_value(std::this_thread::get_id());
      returned.set_value();
    };
    if (c.from_lane) {
      lane->post([&] {
        if (c.release) shell::SerialQueue::release_order();
        post();
      });
    } else {
      post();
    }
    // The lane's later tasks run, in order, while the posted task still runs.
    std::vector<int> order;
    std::promise<void> later_ran;
    for (int i = 0; i < 50; ++i)
      lane->post([&order, &later_ran, i] {
        order.push_back(i);
        if (i == 49) later_ran.set_value();
      });
    const bool lane_went_on = later_ran.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const auto ran_on = runner.get_future().get();
    // Run here, the post comes back only once the task has ended: not yet, as the task waits.
    const auto wait = c.starts_here ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10'000);
    const bool returned_while_running = returned.get_future().wait_for(wait) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(lane_went_on) << c.name << ": the lane waited for the task it handed on";
    EXPECT_EQ(!returned_while_running, c.starts_here) << c.name;
    // Otherwise the same worker may still take it once its lane task is done.
    if (c.starts_here) {
      EXPECT_EQ(poster.get_future().get(), ran_on) << c.name;
    }
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected) << c.name;
    // The queue is free again: a later post runs as any other.
    std::promise<void> again;
    conn->post_here([&again] { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
  }
}

TEST(Runtime, ATaskWithoutACallThatThrowsIsOnlyLogged) {
  shell::Runtime rt(1);
  rt.spawn([] { throw std::runtime_error("nobody to answer"); });
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A thread entry of the program's own: what it throws is logged and ends that thread alone.
TEST(Runtime, AThreadOfItsOwnThatThrowsIsLoggedAndTheProgramGoesOn) {
  const auto file = std::filesystem::temp_directory_path() / ("runtime-thread-" + std::to_string(::getpid()) + ".log");
  shell::log::configure({shell::log::Level::Info, false, file, 40000});
  ASSERT_TRUE(shell::spawn_thread("test thread", [] { throw std::runtime_error("thread failed"); }));
  std::promise<void> after;
  ASSERT_TRUE(shell::spawn_thread("next thread", [&] { after.set_value(); }));
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::string text;
  for (int i = 0; i < 1000 && text.find("test thread failed: thread failed") == std::string::npos; ++i) {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(text.find("test thread failed: thread failed"), std::string::npos) << text;
  shell::log::configure({shell::log::Level::Info, false, {}, 40000});
  std::filesystem::remove(file);
}

TEST(Bridge, AHandlerThatThrowsRejectsTheCallWithItsText) {
  shell::Context context;
  context.config.identifier = "org.example.bridge-test";
  shell::Builder builder;
  builder.commands([](std::string_view name) -> std::optional<shell::Command> {
    if (name == "later")
      return shell::Command{shell::Runs::off_ui_thread, [](shell::AppHandle&, shell::Invoke&) {
                              shell::runtime().spawn([] { throw std::out_of_range("gone on a worker"); });
                            }};
    return shell::Command{shell::Runs::off_ui_thread,
                          [](shell::AppHandle&, shell::Invoke&) { throw std::runtime_error("handler failed"); }};
  });
  auto built = builder.build(std::move(context));
  ASSERT_TRUE(built) << built.error();
  for (auto [command, text] : {std::pair{"now", "handler failed"}, std::pair{"later", "gone on a worker"}}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    built->handle().handle_invoke({{command, json::object(), "main", "main", true}, resolver_into(promise)});
    auto got = wait(answer);
    EXPECT_FALSE(got.ok) << command;
    EXPECT_EQ(got.value, text) << command;
  }
}

}  // namespace
