/*
 * Checks two halves of deep linking: picking a link out of a command line, and registering the app
 * as handler for its schemes. The registration test runs against a scratch directory that stands
 * in for the user's data directory and holds a stub xdg-mime found through PATH. The stub logs its
 * arguments and standard input, which the test then reads back with the desktop entry. Environment
 * changes affect the whole process, so their order matters.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "deep_link_plugin.hpp"
#include "shell/app.hpp"

using shell::plugins::DeepLinkPlugin;

TEST(DeepLink, OnlyProgramPlusOneLinkOfTheScheme) {
  const std::vector<std::string> schemes{"example"};
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  } cases[] = {
      {{"/usr/bin/example", "example://auth/callback?token=abc"}, "example://auth/callback?token=abc"},
      {{"/usr/bin/example", "EXAMPLE://auth"}, "EXAMPLE://auth"},  // schemes compare case-insensitively
      {{"/usr/bin/example"}, std::nullopt},
      {{"/usr/bin/example", "example://a", "example://b"}, std::nullopt},
      {{"/usr/bin/example", "https://example.com/auth/callback"}, std::nullopt},
      {{"/usr/bin/example", "not a url"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLinkPlugin::link_from_args(c.argv, schemes), c.link);
}

namespace {

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/deep-link-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  // The temporary stream closes at the end of its statement, so the script is complete before it
  // is made executable and run.
  void script(const std::string& name, const std::string& body) const {
    std::ofstream(path / name) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path / name, std::filesystem::perms::owner_all);
  }
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// The registration runs xdg-mime through the shell's spawn: arguments as a
// list, standard input empty, and a failure to start reported.
TEST(DeepLink, RegistrationRunsXdgMimeOncePerScheme) {
  ScratchDir dir;
  setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);  // read once by GLib, before any other use here
  // Copied into a string because the later setenv calls may invalidate the pointer getenv returns.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  shell::Context context;
  context.config.identifier = "org.example.deep-link-test";
  context.config.product_name = "Example";
  auto app = shell::Builder().build(std::move(context));
  ASSERT_TRUE(app) << app.error();
  auto handle = app->handle();
  DeepLinkPlugin plugin;
  ASSERT_TRUE(plugin.initialize(handle, shell::json{{"desktop", {{"schemes", {"demo", "demo-two"}}}}}));

  // printf repeats its format per argument, so a call with a, b and c logs "a|b|c|". Appending
  // keeps both calls in order, and cat would capture any input passed on.
  dir.script("xdg-mime", "here=$(dirname \"$0\"); printf '%s|' \"$@\" >> \"$here/calls\"; echo >> \"$here/calls\"; "
                         "cat >> \"$here/stdin\"");
  setenv("PATH", (dir.path.string() + ":/usr/bin:/bin").c_str(), 1);
  auto ok = plugin.register_with_desktop(handle);
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_EQ(slurp(dir.path / "calls"),
            "default|org.example.deep-link-test-handler.desktop|x-scheme-handler/demo|\n"
            "default|org.example.deep-link-test-handler.desktop|x-scheme-handler/demo-two|\n");
  EXPECT_EQ(slurp(dir.path / "stdin"), "");
  auto entry = slurp(dir.path / "data" / "applications" / "org.example.deep-link-test-handler.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/demo;x-scheme-handler/demo-two;"), std::string::npos) << entry;

  std::filesystem::remove(dir.path / "xdg-mime");
  // With the scratch directory as the whole PATH, an xdg-mime installed on the system cannot be
  // found either.
  setenv("PATH", dir.path.c_str(), 1);
  auto missing = plugin.register_with_desktop(handle);
  // Restored before the assertion, which leaves the test at once when it fails.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot run xdg-mime: No such file or directory");
}
