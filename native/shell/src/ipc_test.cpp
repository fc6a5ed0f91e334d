#include <gtest/gtest.h>

#include <thread>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

TEST(Resolver, AnswersOnceAcrossThreads) {
  std::atomic<int> calls{0};
  shell::Resolver r([&](bool, shell::json) { ++calls; });
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { i % 2 ? r.resolve(i) : r.reject("no"); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(r.answered());
}

TEST(PluginCommand, Splits) {
  auto pc = shell::parse_plugin_command("plugin:sql|execute");
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->plugin, "sql");
  EXPECT_EQ(pc->command, "execute");
  EXPECT_FALSE(shell::parse_plugin_command("open_url"));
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
  ASSERT_NE(handle.resource<std::string>(text), nullptr);
  EXPECT_EQ(*handle.resource<std::string>(text), "kept");
  EXPECT_EQ(*handle.resource<int>(number), 7);
  EXPECT_FALSE(handle.resource<std::string>(number));
  EXPECT_FALSE(handle.resource<std::vector<int>>(text));
  EXPECT_TRUE(handle.close_resource(text));
  EXPECT_EQ(handle.resource<std::string>(text), nullptr);
}
