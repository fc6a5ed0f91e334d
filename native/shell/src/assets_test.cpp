/*
 * Tests asset lookup, content types and asynchronous serving against a small table compressed on
 * the spot. Fixture builds the sorted table that most tests share; one entry is damaged on
 * purpose, so that a failed decompression can be told from a missed lookup. The last test blocks
 * the command workers to show that assets do not depend on them.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>

#include "shell/runtime.hpp"

#include "shell/context.hpp"

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  // The buffer was sized for the worst case; only the bytes the encoder wrote are the stream.
  out.resize(size);
  return out;
}

// The files are listed in no particular order and sorted before the table is built, because Assets
// searches by halves and would miss entries in an unsorted table.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<shell::AssetEntry> table;
  shell::Assets assets;

  Fixture() {
    files.emplace_back("/index.html", compress("<html>entry</html>"));
    files.emplace_back("/site-logo.svg", compress("<svg/>"));
    files.emplace_back("/about.html", compress("about page"));
    files.emplace_back("/docs/index.html", compress("docs index"));
    files.emplace_back("/assets/x.js", compress("export {}"));
    auto broken = compress("this will be cut short and never decode completely");
    // Half a stream is found by its path but cannot be decoded, so "/broken.js" must give nothing
    // rather than the entry page.
    broken.resize(broken.size() / 2);
    files.emplace_back("/broken.js", broken);
    std::sort(files.begin(), files.end());
    for (auto& [path, bytes] : files) table.push_back({path, bytes});
    assets = shell::Assets(table);
  }
};

}  // namespace

TEST(Assets, LookupRules) {
  Fixture f;
  // Each row ends at a different step of the lookup: "/docs" misses "/docs" and "/docs.html"
  // before it hits "/docs/index.html", while "/site%2Dlogo.svg" hits at once after decoding.
  struct Case {
    const char* request;
    const char* body;  // nullptr: not found
  } cases[] = {
      {"/", "<html>entry</html>"},
      {"", "<html>entry</html>"},
      {"/index.html", "<html>entry</html>"},
      {"/account", "<html>entry</html>"},                     // client route -> entry page
      {"/assets/Missing-abcdefgh.js", "<html>entry</html>"},  // stale module name falls through
      {"/site%2Dlogo.svg", "<svg/>"},
      {"/about", "about page"},
      {"/about/", "about page"},
      {"/docs", "docs index"},
      {"/%2E%2E/%2E%2E/etc/passwd", "<html>entry</html>"},  // never leaves the table
      {"/broken.js", nullptr},                              // does not decompress: absent
  };
  for (const auto& c : cases) {
    auto got = f.assets.get(c.request);
    if (c.body) {
      ASSERT_TRUE(got.has_value()) << c.request;
      EXPECT_EQ(*got, c.body) << c.request;
    } else {
      EXPECT_FALSE(got.has_value()) << c.request;
    }
  }
}

// Without "/index.html" the last fallback misses as well, so an unknown path is absent while an
// exact one is still served.
TEST(Assets, NoEntryPageMeansNotFound) {
  auto bytes = compress("x");
  shell::AssetEntry only[] = {{"/a.js", bytes}};
  shell::Assets assets(only);
  EXPECT_TRUE(assets.get("/a.js"));
  EXPECT_FALSE(assets.get("/other"));
}

TEST(Assets, ContentTypes) {
  EXPECT_EQ(shell::mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(shell::mime_type_for("/assets/index-DIT9p9Ex.js"), "text/javascript");
  // Upper-case extensions must match the lower-case list.
  EXPECT_EQ(shell::mime_type_for("/a/b.CSS"), "text/css");
  EXPECT_EQ(shell::mime_type_for("/x.wasm"), "application/wasm");
  EXPECT_EQ(shell::mime_type_for("/site-logo.svg"), "image/svg+xml");
  // The only dot is in the directory name, so the file counts as having no extension.
  EXPECT_EQ(shell::mime_type_for("/.well-known/apple-app-site-association"), "application/octet-stream");
}

// The type always belongs to the file whose bytes are served.
TEST(Assets, BodyAndTypeComeFromOneLookup) {
  Fixture f;
  // "/assets/x.js//" loses one slash and keeps the other, so its key "/assets/x.js/" matches no
  // file. The entry page is served, and its type must be text/html although the request names a
  // script.
  struct Case {
    const char* request;
    const char* body;
    const char* type;
  } cases[] = {
      {"/assets/x.js", "export {}", "text/javascript"},
      {"/assets/x.js/", "export {}", "text/javascript"},
      {"/assets/x.js//", "<html>entry</html>", "text/html"},
      {"/assets/x%2Ejs", "export {}", "text/javascript"},
      {"/about/", "about page", "text/html"},
      {"/account", "<html>entry</html>", "text/html"},
      {"/site-logo.svg//", "<html>entry</html>", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = f.assets.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->body, c.body) << c.request;
    EXPECT_EQ(served->type, c.type) << c.request;
  }
  EXPECT_FALSE(f.assets.serve("/broken.js"));
}

// Every command worker busy: the page's files still arrive.
TEST(Assets, AnswersNeverWaitBehindCommands) {
  Fixture f;
  auto& commands = shell::runtime();
  std::latch release(1);
  // Counts one blocking task for each command worker.
  std::latch all_busy(static_cast<std::ptrdiff_t>(commands.size()));
  for (std::size_t i = 0; i < commands.size(); ++i)
    commands.spawn([&] {
      all_busy.count_down();
      release.wait();
    });
  // Asking earlier could find a command worker still free, and the test would prove nothing.
  all_busy.wait();
  std::promise<std::string> body;
  f.assets.serve_async(
      "/about", [&](std::optional<shell::ServedAsset> served) { body.set_value(served ? served->body : "none"); });
  auto answer = body.get_future();
  // The time limit turns a stuck answer into a failure instead of a hang.
  bool arrived = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Comes before the assertion: a failing ASSERT_TRUE leaves the test at once, and the workers
  // would stay blocked.
  release.count_down();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(answer.get(), "about page");
}
