// A window's flush as the page runs it: the queue's script text evaluated in a
// JavaScriptCore context that holds the injected bridge script, as a page does.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "app_state.hpp"
#include "page_queue.hpp"
#include "shell/json.hpp"

using shell::json;

namespace {

struct PageQueueTest : ::testing::Test {
  void SetUp() override {
    ctx = jsc_context_new();
    // What the bridge needs of a page: its message handler, and a console that keeps errors.
    run(R"(var window = globalThis;
           window.webkit = { messageHandlers: { shell_ipc: { postMessage: function () { return Promise.resolve("[0,null]"); } } } };
           var errors = [], got = [];
           globalThis.console = { error: function (e) { errors.push(String(e && e.message || e)); } };)");
    run(shell::bridge_script("0123456789abcdef"));
    ASSERT_EQ(run("typeof window.__SHELL__.__deliver"), "function");
    thrower =
        std::stoull(run("String(__SHELL__.transformCallback(function () { throw new Error('listener failed'); }))"));
    keeper = std::stoull(run("String(__SHELL__.transformCallback(function (p) { got.push(p); }))"));
  }
  void TearDown() override { g_object_unref(ctx); }

  // Evaluates `script`; an exception that escapes it comes back as "uncaught: <text>".
  std::string run(const std::string& script) {
    JSCValue* v = jsc_context_evaluate(ctx, script.c_str(), static_cast<gssize>(script.size()));
    std::string out;
    if (JSCException* e = jsc_context_get_exception(ctx)) {
      out = std::string("uncaught: ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(ctx);
    } else {
      char* text = jsc_value_to_string(v);
      out = text ? text : "";
      g_free(text);
    }
    g_object_unref(v);
    return out;
  }
  json got() { return json::parse(run("JSON.stringify(got)")); }
  json errors() { return json::parse(run("JSON.stringify(errors)")); }

  JSCContext* ctx = nullptr;
  std::uint64_t thrower = 0, keeper = 0;
};

TEST_F(PageQueueTest, OneFlushCallsEveryListenerInOrderThoughOneThrows) {
  shell::PageQueue q;
  const json tricky = {{"text", "a\"b\\c </script> \u2028 \xC3\xA9"}, {"n", -1.5}, {"none", nullptr}};
  q.add_call(thrower, "1");
  q.add_call(keeper, "1");
  q.add_call(999, "\"nobody listens\"");
  q.add_call(thrower, "2");
  q.add_call(keeper, tricky.dump());
  q.add_call(keeper, "[3]");
  const auto scripts = q.take();
  EXPECT_TRUE(q.empty());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].rfind("window.__SHELL__.__deliver([", 0), 0u) << "one call of the bridge: " << scripts[0];
  EXPECT_EQ(run(scripts[0]), "undefined");
  EXPECT_EQ(got(), json::array({1, tricky, json::array({3})}));
  EXPECT_EQ(errors(), json::array({"listener failed", "listener failed"}));
}

TEST_F(PageQueueTest, ScriptsKeepTheirPlaceAndAFailingOneStopsNothing) {
  shell::PageQueue q;
  q.add_call(keeper, "1");
  q.add_script("got.push('script'); var declared = 7;");
  q.add_script("throw new Error('script failed')");
  q.add_call(keeper, "2");
  q.add_call(thrower, "0");
  q.add_call(keeper, "3");
  auto scripts = q.take();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(run(scripts[0]), "undefined");
  EXPECT_EQ(got(), json::array({1, "script", 2, 3}));
  EXPECT_EQ(errors(), json::array({"script failed", "listener failed"}));
  EXPECT_EQ(run("String(declared)"), "7") << "a script runs at the top level, as it would alone";

  // An empty queue has nothing to send; a cleared one neither.
  EXPECT_TRUE(q.take().empty());
  q.add_call(keeper, "4");
  q.clear();
  EXPECT_TRUE(q.empty());
}

// The page's side of a call: what one turn's calls send, and how the answers, in the
// reply or later through a flush, reach each one.
TEST_F(PageQueueTest, TheCallsOfOneTurnGoAsOneMessageAndEachGetsItsAnswer) {
  run(R"(var sent = [], replies = [], out = {};
         window.webkit.messageHandlers.shell_ipc.postMessage = function (body) {
           sent.push(body);
           return new Promise(function (res, rej) { replies.push({ res: res, rej: rej }); });
         };
         function record(name, p) {
           p.then(function (v) { out[name] = { ok: v }; }, function (e) { out[name] = { err: e }; });
         })");
  auto sent = [&] { return json::parse(run("JSON.stringify(sent)")); };
  auto out = [&] { return json::parse(run("JSON.stringify(out)")); };
  const std::string key = "0123456789abcdef";

  run(R"(record("a", __SHELL__.invoke("a", { n: 1 })); record("b", __SHELL__.invoke("b"));
         record("c", __SHELL__.invoke("c", { t: 'x"y' }));)");
  ASSERT_EQ(sent().size(), 1u);
  auto batch = shell::decode_page_batch(sent()[0].get<std::string>(), key);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->key_matches);
  ASSERT_EQ(batch->calls.size(), 3u);
  EXPECT_EQ(batch->calls[0].command, "a");
  EXPECT_EQ(batch->calls[0].args, json({{"n", 1}}));
  EXPECT_EQ(batch->calls[2].args, json({{"t", "x\"y"}}));
  run(R"(replies[0].res('[0,[[2,0,"c!"],[0,1,"no a"]]]'))");
  EXPECT_EQ(out(), json({{"a", {{"err", "no a"}}}, {"c", {{"ok", "c!"}}}}));
  // The one answer still missing comes later, through a flush.
  run("__SHELL__.__deliver([" + std::to_string(batch->callback) + R"(, [1, 0, { "b": true }]]))");
  EXPECT_EQ(out()["b"], json({{"ok", {{"b", true}}}}));

  // A call alone keeps the single envelope, which the program reads in place; its answer rides in
  // the reply, or, when the reply says [2], comes later to the callback the message names.
  run(R"(record("d", __SHELL__.invoke("d", { x: [1, "}"] }));)");
  ASSERT_EQ(sent().size(), 2u);
  auto single = shell::decode_page_message(sent()[1].get<std::string>(), key);
  ASSERT_TRUE(single);
  ASSERT_TRUE(single->callback);
  EXPECT_EQ(sent()[1],
            R"({"k":"0123456789abcdef","c":"d","a":{"x":[1,"}"]},"cb":)" + std::to_string(*single->callback) + "}");
  EXPECT_EQ(single->command, "d");
  run("replies[1].res('[0,5]')");
  EXPECT_EQ(out()["d"], json({{"ok", 5}}));
  run("__SHELL__.__deliver([" + std::to_string(*single->callback) + R"(, [0, "stale"]]))");
  EXPECT_EQ(out()["d"], json({{"ok", 5}})) << "an answered call's callback is gone";

  run(R"(record("late", __SHELL__.invoke("late")); record("lateErr", __SHELL__.invoke("lateErr"));)");
  run(R"(record("h", __SHELL__.invoke("h"));)");
  auto h = shell::decode_page_message(sent().back().get<std::string>(), key);
  ASSERT_TRUE(h && h->callback);
  run("replies[replies.length - 1].res('[2]')");
  EXPECT_FALSE(out().contains("h")) << "[2] is no answer";
  run("__SHELL__.__deliver([" + std::to_string(*h->callback) + R"(, [1, "later no"]]))");
  EXPECT_EQ(out()["h"], json({{"err", "later no"}}));
  run("__SHELL__.__deliver([" + std::to_string(*h->callback) + R"(, [0, "twice"]]))");
  EXPECT_EQ(out()["h"], json({{"err", "later no"}})) << "a late answer is taken once";
  run("replies[2].res('[0,[[0,0,1],[1,0,2]]]')");
  // The replies' order below counts them: drop the ones this part added.
  run("replies.splice(2, 2); sent.splice(2, 2);");

  // A refused batch, or a message WebKit could not deliver, fails every call of it.
  run(R"(record("e", __SHELL__.invoke("e")); record("f", __SHELL__.invoke("f"));)");
  run(R"(replies[2].res('[1,"invalid message"]'))");
  run(R"(record("g", __SHELL__.invoke("g"));)");
  run(R"(replies[3].rej(new Error("gone")))");
  EXPECT_EQ(out()["e"], json({{"err", "invalid message"}}));
  EXPECT_EQ(out()["f"], json({{"err", "invalid message"}}));
  EXPECT_EQ(out()["g"], json({{"err", "gone"}}));
  EXPECT_EQ(errors(), json::array());
}

// A burst far above one script's size goes as several, each read as data, together all the calls in order.
TEST_F(PageQueueTest, ALargeFlushGoesAsSeveralScriptsInOrder) {
  shell::PageQueue q;
  const std::string padding(100, 'x');
  const int count = 3 * shell::PageQueue::kScriptSize / 100;
  for (int i = 0; i < count; ++i) {
    q.add_call(keeper, json::array({i, padding}).dump());
    if (i == count / 2) q.add_script("got.push('middle')");
  }
  const auto scripts = q.take();
  ASSERT_GE(scripts.size(), 3u);
  for (const auto& script : scripts) {
    EXPECT_LT(script.size(), 2 * shell::PageQueue::kScriptSize);
    EXPECT_EQ(run(script), "undefined");
  }
  EXPECT_EQ(scripts.front().rfind("window.__SHELL__.__deliver([", 0), 0u);
  auto all = got();
  ASSERT_EQ(all.size(), std::size_t(count) + 1);
  for (int i = 0, seen = 0; i <= count; ++i) {
    if (i == count / 2 + 1) {
      EXPECT_EQ(all[i], "middle");
      continue;
    }
    EXPECT_EQ(all[i][0], seen++);
  }
  EXPECT_EQ(errors(), json::array());
}

// A page that does not keep up loses its oldest calls, counted, and the newest still arrive in order.
TEST_F(PageQueueTest, PastTheBoundTheOldestCallsAreDroppedAndCounted) {
  shell::PageQueue q;
  const std::string value = json(std::string(1 << 20, 'v')).dump();  // about a megabyte each
  const int count = static_cast<int>(shell::PageQueue::kMaxBytes >> 20) + 40;
  for (int i = 0; i < count; ++i) q.add_call(keeper, "[" + std::to_string(i) + "," + value + "]");
  const std::size_t dropped = q.take_dropped();
  EXPECT_GE(dropped, 40u);
  EXPECT_EQ(q.take_dropped(), 0u) << "counted once";
  const auto scripts = q.take();
  std::size_t bytes = 0;
  for (const auto& script : scripts) bytes += script.size();
  EXPECT_LE(bytes, shell::PageQueue::kMaxBytes + (2u << 20));
  EXPECT_EQ(dropped + scripts.size(), std::size_t(count)) << "each call of a megabyte goes as a script of its own";
  // The first kept is the one after the dropped ones, the last the newest.
  const std::string head = "window.__SHELL__.__deliver([" + std::to_string(keeper) + ",[";
  EXPECT_EQ(scripts.front().rfind(head + std::to_string(dropped) + ",", 0), 0u);
  EXPECT_EQ(scripts.back().rfind(head + std::to_string(count - 1) + ",", 0), 0u);
  // One call larger than the bound still goes: only older ones make room.
  q.add_call(keeper, json::array({-1, std::string(shell::PageQueue::kMaxBytes + 1, 'w')}).dump());
  EXPECT_EQ(q.take_dropped(), 0u);
  EXPECT_EQ(q.take().size(), 1u);
}

}  // namespace
