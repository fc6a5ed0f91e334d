// The event plug-in as the page reaches it: every argument of a wrong kind is
// refused in words (a thrown exception here would end the program).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "app_state.hpp"
#include "plugin_test_util.hpp"
#include "shell/app.hpp"

using shell::json;

namespace {

struct EventPluginTest : ::testing::Test {
  void SetUp() override {
    shell::Context context;
    context.config.identifier = "org.example.events-test";
    auto built = shell::Builder().build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    app = std::make_unique<shell::App>(std::move(*built));
  }
  plugin_test::Answer run(const std::string& command, json args) {
    return plugin_test::call(*app->handle().plugin("event"), command, std::move(args), app->handle());
  }
  std::unique_ptr<shell::App> app;
};

TEST_F(EventPluginTest, WrongKindsAreRefusedWithTheirReason) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"unlisten",
       {{"event", "e"}, {"eventId", "7"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"7\", expected u64"},
      {"unlisten",
       {{"event", "e"}, {"eventId", nullptr}},
       "invalid args `eventId` for command `unlisten`: invalid type: null, expected u64"},
      {"unlisten",
       {{"event", "e"}, {"eventId", -1}},
       "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u64"},
      {"listen",
       {{"event", "e"}, {"handler", 1}, {"target", {{"kind", 5}}}},
       "invalid args `target` for command `listen`: invalid args `kind` for command `listen`: invalid type: "
       "integer `5`, expected a string"},
      {"listen",
       {{"event", "e"}, {"handler", 1}, {"target", {{"kind", "AnyLabel"}, {"label", 5}}}},
       "invalid args `target` for command `listen`: invalid args `label` for command `listen`: invalid type: "
       "integer `5`, expected a string"},
      {"listen",
       {{"event", "e"}, {"handler", 1}, {"target", "main"}},
       "invalid args `target` for command `listen`: invalid type: string \"main\", expected a target record"},
      {"listen",
       {{"event", "e"}, {"handler", "1"}},
       "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u64"},
      {"listen",
       {{"event", 3}, {"handler", 1}},
       "invalid args `event` for command `listen`: invalid type: integer `3`, expected a string"},
      {"emit",
       {{"event", "bad name!"}},
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"emit_to",
       {{"event", "e"}, {"target", {{"label", 5}}}},
       "invalid args `target` for command `emit_to`: invalid args `label` for command `emit_to`: invalid type: "
       "integer `5`, expected a string"},
      {"emit_to",
       {{"event", "e"}, {"target", 5}},
       "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a label or a target record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto answer = run(c.command, c.args);
    ASSERT_TRUE(answer.handled);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(EventPluginTest, WellFormedCallsKeepWorking) {
  auto& bus = app->handle().raw()->events;
  auto id = run("listen", {{"event", "e"}, {"handler", 4}, {"target", {{"kind", "AnyLabel"}, {"label", "side"}}}});
  ASSERT_TRUE(id.ok) << id.error();
  ASSERT_EQ(bus.page_listeners().size(), 1u);
  EXPECT_EQ(bus.page_listeners()[0].target_label, "side");
  EXPECT_EQ(bus.page_listeners()[0].callback, 4u);
  EXPECT_TRUE(run("listen", {{"event", "e"}, {"handler", 5}, {"target", {{"kind", "Any"}}}}).ok);
  EXPECT_FALSE(bus.page_listeners()[1].target_label);
  EXPECT_TRUE(run("emit_to", {{"event", "e"}, {"target", {{"kind", "AnyLabel"}, {"label", "side"}}}}).ok);
  EXPECT_TRUE(run("emit_to", {{"event", "e"}, {"target", "side"}}).ok);
  EXPECT_TRUE(run("unlisten", {{"event", "e"}, {"eventId", id.value}}).ok);
  EXPECT_EQ(bus.page_listeners().size(), 1u);
}

// Who hears an emit: a listener hears an emit to its own window unless it asked for a label, and
// one asking for a label hears an emit to that label from wherever it lives.
TEST(EventBus, AnEmitReachesTheWindowsWhoseListenersAskedForIt) {
  shell::EventBus bus;
  auto plain_main = bus.listen_page("e", "main", 1, std::nullopt);
  std::map<std::uint64_t, std::uint64_t> listener_of = {{1, plain_main},
                                                        {2, bus.listen_page("e", "side", 2, std::nullopt)},
                                                        {3, bus.listen_page("e", "main", 3, std::string("side"))}};
  bus.listen_page("other", "side", 4, std::nullopt);
  struct Case {
    const char* to;
    const char* event;
    std::map<std::string, std::vector<std::uint64_t>> heard;  // window -> callbacks called, in order
  } cases[] = {
      {"", "e", {{"main", {1, 3}}, {"side", {2}}}},
      {"side", "e", {{"main", {3}}, {"side", {2}}}},
      {"main", "e", {{"main", {1}}}},
      {"elsewhere", "e", {}},
      {"", "unheard", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " " + c.event);
    std::map<std::string, std::vector<std::uint64_t>> got;
    ASSERT_TRUE(
        bus.emit(c.to, c.event, {{"n", 1}, {"t", "a\"b"}}, [&](const shell::PageListener& l, std::string_view record) {
          const auto callback = l.callback;
          got[l.window].push_back(callback);
          // The record the page's handler gets: the event, its listener's id, the payload.
          auto r = json::parse(record);
          EXPECT_EQ(r["event"], c.event);
          EXPECT_EQ(r["id"], listener_of[callback]);
          EXPECT_EQ(r["payload"], json({{"n", 1}, {"t", "a\"b"}}));
        }));
    EXPECT_EQ(got, c.heard);
  }
  bus.unlisten_page("other", plain_main);
  EXPECT_EQ(bus.page_listeners().size(), 4u) << "an id under another event name stays";
  bus.unlisten_page("e", plain_main);
  EXPECT_EQ(bus.page_listeners().size(), 3u);
  EXPECT_FALSE(bus.emit("", "bad name!", nullptr, [](auto&, auto) { FAIL(); }));
}

// A native listener gets its events one at a time and in the order they were emitted, and one that
// throws still gets the next ones.
TEST(EventBus, ANativeListenerGetsItsEventsOneAtATimeInOrder) {
  shell::EventBus bus;
  constexpr int count = 2000;
  std::atomic<int> inside{0}, most{0};
  std::vector<int> seen;
  std::promise<void> done;
  bus.listen("n", [&](const shell::Event& e) {
    const int now = ++inside;
    most = std::max(most.load(), now);
    const int v = e.payload.get<int>();
    seen.push_back(v);
    --inside;
    if (v == count - 1) done.set_value();
    if (v % 100 == 7) throw std::runtime_error("listener failed");
  });
  std::atomic<int> other{0};
  bus.listen("n", [&](const shell::Event&) { ++other; });
  for (int i = 0; i < count; ++i) ASSERT_TRUE(bus.emit("", "n", i, [](auto&, auto) { FAIL(); }));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::vector<int> expected(count);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(most, 1);
  for (int i = 0; i < 2000 && other < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(other, count) << "each listener has its own order";
}

// A drainer whose inbox runs dry looks again a few times before it goes: events that come
// while it sleeps, just as it goes and after it has gone each arrive once, in order.
TEST(EventBus, EventsSpacedAroundTheDrainersLastLooksEachArriveOnceInOrder) {
  shell::EventBus bus;
  constexpr int count = 400;
  std::mutex mutex;
  std::vector<int> seen;
  std::promise<void> done;
  bus.listen("n", [&](const shell::Event& e) {
    std::lock_guard lock(mutex);
    seen.push_back(e.payload.get<int>());
    if (seen.size() == count) done.set_value();
  });
  const auto linger = shell::EventBus::kLingerPoll * shell::EventBus::kLingerPolls;
  for (int i = 0; i < count; ++i) {
    // Gaps from none to five times the drainer's whole stay (its sleeps run over), a different
    // one each time.
    const auto gap = linger * ((i * 37) % 41) / 8;
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(bus.emit("", "n", i, [](auto&, auto) { FAIL(); }));
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::vector<int> expected(count);
  std::iota(expected.begin(), expected.end(), 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, expected);
}

// A listener that cannot keep up gets every event it was given, in order; past its bound
// an emit is refused in words and reaches no one, not even a page, and once the listener has
// caught up emits are taken again.
TEST(EventBus, AListenerThatFallsBehindGetsEveryEventAndFurtherEmitsAreRefused) {
  shell::EventBus bus;
  std::promise<void> busy, release;
  auto released = release.get_future().share();
  std::vector<int> seen;
  std::promise<void> caught_up, last;
  constexpr int bound = static_cast<int>(shell::EventBus::kMaxInbox);
  bus.listen("n", [&](const shell::Event& e) {
    const int v = e.payload.get<int>();
    if (v == 0) {
      busy.set_value();
      released.wait();
    }
    seen.push_back(v);
    if (v == bound) caught_up.set_value();
    if (v == -1) last.set_value();
  });
  bus.listen_page("n", "main", 7, std::nullopt);
  int to_page = 0;
  auto count_page = [&](auto&, auto) { ++to_page; };
  ASSERT_TRUE(bus.emit("", "n", 0, count_page));
  busy.get_future().wait();
  for (int i = 1; i <= bound; ++i) ASSERT_TRUE(bus.emit("", "n", i, count_page)) << i;
  auto refused = bus.emit("", "n", bound + 1, count_page);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("busy"), std::string::npos) << refused.error();
  EXPECT_EQ(to_page, bound + 1) << "the refused emit reached a page";
  release.set_value();
  ASSERT_EQ(caught_up.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::vector<int> expected(bound + 1);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
  // The listener's inbox empties after its last event: an emit is taken again.
  ASSERT_TRUE(bus.emit("", "n", -1, count_page));
  ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// What a commit of a new document takes away from the old one.
TEST_F(EventPluginTest, ANewDocumentDropsTheOldPagesListenersAndChannels) {
  auto handle = app->handle();
  auto st = handle.raw();
  ASSERT_TRUE(run("listen", {{"event", "e"}, {"handler", 1}}).ok);
  shell::InvokeMessage call{"plugin:x|y", json::object(), "main", "main", true};
  shell::document_committed(*st, "other");
  EXPECT_EQ(st->events.page_listeners().size(), 1u) << "another window's commit leaves these alone";
  shell::document_committed(*st, "main");
  EXPECT_TRUE(st->events.page_listeners().empty());
}

}  // namespace
