/*
 * Races copies of resolvers on several threads to show that a call takes one answer. It also
 * checks how plugin command names split, how a channel numbers its messages and which arguments it
 * refuses, and that a resource id yields only an object of the type asked for. The callbacks and
 * the sink record what reaches them, and the threads are joined before those records are read.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

TEST(Resolver, AnswersOnceAcrossThreads) {
  std::atomic<int> calls{0};
  shell::Resolver r([&](bool, shell::json) { ++calls; });
  std::vector<std::thread> ts;
  // Odd threads resolve and even ones reject, so either kind of answer may win; the test only
  // counts that one did.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { i % 2 ? r.resolve(i) : r.reject("no"); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(r.answered());
}

// The calls of one message share one allocation: each still takes its own first answer, however
// many copies of its resolver race, and a call left unanswered stays unanswered.
TEST(Resolver, TheCallsOfOneMessageAreAnsweredEachOnce) {
  // Keeps the ok flag of each answer by call index, so a second answer would show as a longer
  // vector. The lock is needed because threads answer different calls at the same time.
  struct Sink : shell::AnswerSink {
    std::mutex mutex;
    std::map<std::size_t, std::vector<bool>> got;
    void answer(std::size_t index, bool ok, shell::json) override {
      std::lock_guard lock(mutex);
      got[index].push_back(ok);
    }
    void answer_text(std::size_t index, std::string) override {
      std::lock_guard lock(mutex);
      got[index].push_back(true);
    }
  };
  constexpr std::size_t calls = 64;
  auto sink = std::make_shared<Sink>();
  auto resolvers = shell::Resolver::for_calls(sink, calls);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t, copies = resolvers] {
      // Stops one short: call 63 is the one left unanswered.
      for (std::size_t i = 0; i + 1 < calls; ++i) {
        // Mixes the three ways to answer within each call: for call 0, threads 0 to 3 reject,
        // resolve, send text and reject.
        if ((i + t) % 3 == 0)
          copies[i].reject("no");
        else if ((i + t) % 3 == 1)
          copies[i].resolve(i);
        else
          copies[i].resolve_json_text("[]");
      }
    });
  for (auto& t : ts) t.join();
  for (std::size_t i = 0; i + 1 < calls; ++i) {
    EXPECT_EQ(sink->got[i].size(), 1u) << "call " << i;
    EXPECT_TRUE(resolvers[i].answered()) << "call " << i;
  }
  // Asked with contains, as indexing the map would create the entry.
  EXPECT_FALSE(sink->got.contains(calls - 1));
  EXPECT_FALSE(resolvers[calls - 1].answered());
}

TEST(PluginCommand, Splits) {
  auto pc = shell::parse_plugin_command("plugin:sql|execute");
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->plugin, "sql");
  EXPECT_EQ(pc->command, "execute");
  EXPECT_FALSE(shell::parse_plugin_command("open_url"));
  // Has the prefix but no bar, so there is no command to split off.
  EXPECT_FALSE(shell::parse_plugin_command("plugin:sql"));
}

TEST(Channel, NumbersMessagesFromZero) {
  std::vector<shell::json> got;
  auto ch = shell::Channel::from_arg("__CHANNEL__:42", [&](std::uint64_t id, shell::json m) {
    EXPECT_EQ(id, 42u);
    got.push_back(m);
  });
  ASSERT_TRUE(ch);
  ch->send({{"event", "Started"}});
  ch->send({{"event", "Progress"}});
  ch->end();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["index"], 0);
  EXPECT_EQ(got[1]["index"], 1);
  EXPECT_EQ(got[2]["end"], true);
  // In turn: no digits, a character that is not a digit, a value that is not a string, and another
  // prefix.
  for (const auto& bad :
       {shell::json("__CHANNEL__:"), shell::json("__CHANNEL__:x1"), shell::json(7), shell::json("cb:1")})
    EXPECT_FALSE(shell::Channel::from_arg(bad, [](std::uint64_t, shell::json) {}));
}

// A rid comes from the page: it may name another service's object, which must read as absent.
TEST(Resources, ARidOfAnotherTypeIsNoResource) {
  shell::Context context;
  context.config.identifier = "org.example.resources-test";
  auto app = shell::Builder().build(std::move(context));
  ASSERT_TRUE(app) << app.error();
  auto handle = app->handle();
  auto text = handle.add_resource(std::make_shared<std::string>("kept"));
  auto number = handle.add_resource(std::make_shared<int>(7));
  // Asserted first, since the next line dereferences the pointer.
  ASSERT_NE(handle.resource<std::string>(text), nullptr);
  EXPECT_EQ(*handle.resource<std::string>(text), "kept");
  EXPECT_EQ(*handle.resource<int>(number), 7);
  EXPECT_FALSE(handle.resource<std::string>(number));
  EXPECT_FALSE(handle.resource<std::vector<int>>(text));
  EXPECT_TRUE(handle.close_resource(text));
  // Once closed, the id reads as absent even for the right type.
  EXPECT_EQ(handle.resource<std::string>(text), nullptr);
}
