#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "deep_link_plugin.hpp"
#include "plugin_test_util.hpp"
#include "shell/app.hpp"
#include "shell/second_start.hpp"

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

// What the page asks of the plug-in, its arguments read like every other command's.
TEST(DeepLink, PageQueriesReadTheirArgumentsThroughTheReader) {
  auto app = plugin_test::make_app("org.example.deep-link-queries");
  ASSERT_TRUE(app);
  auto handle = app->handle();
  DeepLinkPlugin plugin;
  ASSERT_TRUE(plugin.initialize(handle, shell::json{{"desktop", {{"schemes", {"demo"}}}}}));
  struct Case {
    const char* command;
    shell::json args;
    bool ok;
    shell::json value;  // the answer, or the error text
  } cases[] = {
      {"is_registered", {{"protocol", "demo"}}, true, true},
      {"is_registered", {{"protocol", "other"}}, true, false},
      {"is_registered", shell::json::object(), true, false},
      {"is_registered", {{"protocol", nullptr}}, true, false},
      {"is_registered",
       {{"protocol", 7}},
       false,
       "invalid args `protocol` for command `is_registered`: invalid type: integer `7`, expected a string"},
      {"get_current", shell::json::object(), true, nullptr},
  };
  for (const auto& c : cases) {
    auto got = plugin_test::call(plugin, c.command, c.args, handle);
    EXPECT_TRUE(got.handled) << c.command << " " << c.args;
    EXPECT_EQ(got.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(got.value, c.value) << c.command << " " << c.args;
  }
  // The name is matched whole: the shell hands over only what follows the bar.
  EXPECT_FALSE(plugin_test::call(plugin, "deep-link|get_current", {}, handle).handled);
}

// A second start's arguments, handed over as the single-instance plug-in does: a link of
// the scheme becomes the current one and reaches the listeners; anything else changes nothing.
TEST(DeepLink, ASecondStartsLinkIsTakenFromTheHandOver) {
  auto app = plugin_test::make_app("org.example.deep-link-second-start");
  ASSERT_TRUE(app);
  auto handle = app->handle();
  DeepLinkPlugin plugin;
  ASSERT_TRUE(plugin.initialize(handle, shell::json{{"desktop", {{"schemes", {"demo"}}}}}));
  std::promise<shell::json> heard;
  handle.listen("deep-link://new-url", [&heard](const shell::Event& e) { heard.set_value(e.payload); });
  auto later = shell::SecondStart::of(handle);
  ASSERT_TRUE(later);
  later->hand_over(handle, {"/usr/bin/example", "https://example.org/not-ours"});
  later->hand_over(handle, {"/usr/bin/example", "demo://auth/callback?token=t1"});
  auto payload = heard.get_future();
  ASSERT_EQ(payload.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The first one heard is the link: the address of another scheme was not taken.
  EXPECT_EQ(payload.get(), shell::json::array({"demo://auth/callback?token=t1"}));
  EXPECT_EQ(plugin_test::call(plugin, "get_current", {}, handle).value,
            shell::json::array({"demo://auth/callback?token=t1"}));
}

namespace {

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/deep-link-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  void script(const std::string& name, const std::string& body) const {
    std::ofstream(path / name) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path / name, std::filesystem::perms::owner_all);
  }
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An app named "org.example.deep-link-test", with `plugin` initialised there for schemes demo and demo-two.
shell::AppHandle demo_app(DeepLinkPlugin& plugin) {
  shell::Context context;
  context.config.identifier = "org.example.deep-link-test";
  context.config.product_name = "Example";
  auto app = shell::Builder().build(std::move(context));
  if (!app) throw std::runtime_error(app.error());
  auto handle = app->handle();
  if (auto ok = plugin.initialize(handle, shell::json{{"desktop", {{"schemes", {"demo", "demo-two"}}}}}); !ok)
    throw std::runtime_error(ok.error());
  return handle;
}

}  // namespace

// The registration reads what is in place first: the desktop entry is written
// only when missing or different, and xdg-mime runs (through the shell's spawn:
// arguments as a list, standard input empty) only for schemes whose default is
// another program. The real xdg-mime's record is what the next start reads.
TEST(DeepLink, RegistrationChangesOnlyWhatDiffers) {
  ScratchDir dir;
  // Read once by GLib, before any other use here.
  setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  DeepLinkPlugin plugin;
  auto handle = demo_app(plugin);
  const auto entry_path = dir.path / "data" / "applications" / "org.example.deep-link-test-handler.desktop";
  const auto config = dir.path / "config";
  std::filesystem::create_directories(config);
  const std::string ours = "org.example.deep-link-test-handler.desktop";

  // A stand-in that only records; the test sets the defaults it finds.
  auto bin = dir.path / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" << (dir.path / "calls").string()
                                  << "\"; echo >> \"" << (dir.path / "calls").string() << "\"; cat >> \""
                                  << (dir.path / "stdin").string() << "\"\n";
  std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
  setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  auto call = [&](const std::string& scheme) { return "default|" + ours + "|x-scheme-handler/" + scheme + "|\n"; };
  struct Case {
    const char* what;
    const char* entry;                         // nullptr: no entry; "": the one the program writes
    const char* current_desktop;               // nullptr: unset
    std::map<std::string, std::string> lists;  // file in the config dir -> its text
    std::string calls;
  } cases[] = {
      {"nothing in place", nullptr, nullptr, {}, call("demo") + call("demo-two")},
      {"both in place",
       "",
       nullptr,
       {{"mimeapps.list", "[Default Applications]\nx-scheme-handler/demo=" + ours +
                              "\nx-scheme-handler/demo-two=" + ours + ";other.desktop;\n"}},
       ""},
      {"an old entry, defaults ours",
       "[Desktop Entry]\nExec=/old/app %u\n",
       nullptr,
       {{"mimeapps.list",
         "[Default Applications]\nx-scheme-handler/demo=" + ours + "\nx-scheme-handler/demo-two=" + ours + "\n"}},
       ""},
      {"another program first for one",
       "",
       nullptr,
       {{"mimeapps.list", "[Added Associations]\nx-scheme-handler/demo=" + ours +
                              "\n[Default Applications]\nx-scheme-handler/demo=other.desktop;" + ours +
                              "\nx-scheme-handler/demo-two=" + ours + "\n"}},
       call("demo")},
      {"the desktop's own list comes first",
       "",
       "Test:Other",
       {{"test-mimeapps.list", "[Default Applications]\nx-scheme-handler/demo-two=other.desktop\n"},
        {"mimeapps.list",
         "[Default Applications]\nx-scheme-handler/demo=" + ours + "\nx-scheme-handler/demo-two=" + ours + "\n"}},
       call("demo-two")},
  };
  std::string wanted_entry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.path / "calls");
    for (const auto& f : std::filesystem::directory_iterator(config)) std::filesystem::remove(f.path());
    for (const auto& [name, text] : c.lists) std::ofstream(config / name) << text;
    if (!c.entry)
      std::filesystem::remove(entry_path);
    else if (*c.entry)
      std::ofstream(entry_path) << c.entry;
    else if (!wanted_entry.empty())
      std::ofstream(entry_path) << wanted_entry;
    if (c.current_desktop)
      setenv("XDG_CURRENT_DESKTOP", c.current_desktop, 1);
    else
      unsetenv("XDG_CURRENT_DESKTOP");

    auto ok = plugin.register_with_desktop(handle);
    EXPECT_TRUE(ok) << ok.error();
    EXPECT_EQ(slurp(dir.path / "calls"), c.calls);
    auto entry = slurp(entry_path);
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/demo;x-scheme-handler/demo-two;"), std::string::npos) << entry;
    if (wanted_entry.empty()) wanted_entry = entry;
    EXPECT_EQ(entry, wanted_entry);
  }
  unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(slurp(dir.path / "stdin"), "");

  // The real xdg-mime, when there is one: what it records, the next start finds.
  if (std::filesystem::exists("/usr/bin/xdg-mime")) {
    for (const auto& f : std::filesystem::directory_iterator(config)) std::filesystem::remove(f.path());
    setenv("PATH", "/usr/bin:/bin", 1);
    auto ok = plugin.register_with_desktop(handle);
    EXPECT_TRUE(ok) << ok.error();
    std::filesystem::remove(dir.path / "calls");
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ok = plugin.register_with_desktop(handle);
    EXPECT_TRUE(ok) << ok.error();
    EXPECT_EQ(slurp(dir.path / "calls"), "") << slurp(config / "mimeapps.list");
  }

  // In the background: the outcome arrives on a worker, a failure to start reported.
  for (const auto& f : std::filesystem::directory_iterator(config)) std::filesystem::remove(f.path());
  setenv("PATH", dir.path.c_str(), 1);
  std::promise<std::pair<shell::Status, std::thread::id>> outcome;
  plugin.register_in_background(handle, [&](shell::Status s) {
    outcome.set_value({std::move(s), std::this_thread::get_id()});
  });
  auto [missing, where] = outcome.get_future().get();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_NE(where, std::this_thread::get_id());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot run xdg-mime: No such file or directory");
}

namespace {

// Registers schemes demo and demo-two with the given entries in a scratch system folder of applications
// (name -> Exec and MimeType lines), "example" on PATH being this test's own file as a package would put
// it there. Answers xdg-mime's calls and whether the program wrote an entry of its own. Each test runs in
// a process of its own: GLib reads the folders once.
struct Registered {
  std::string calls;
  bool wrote_own = false;
};
Registered register_beside(const std::map<std::string, std::string>& entries) {
  ScratchDir dir;
  setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir.path / "share").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto bin = dir.path / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(shell::program_path(), bin / "example");
  dir.script("bin/xdg-mime", "printf '%s|' \"$@\" >> \"" + (dir.path / "calls").string() + "\"");
  dir.script("bin/other", "exit 0");
  auto apps = dir.path / "share" / "applications";
  std::filesystem::create_directories(apps);
  for (const auto& [name, lines] : entries)
    std::ofstream(apps / name) << "[Desktop Entry]\nType=Application\nName=Example\n" << lines;
  setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  DeepLinkPlugin plugin;
  auto handle = demo_app(plugin);
  auto ok = plugin.register_with_desktop(handle);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(ok) << ok.error();
  return {slurp(dir.path / "calls"),
          std::filesystem::exists(dir.path / "data" / "applications" / "org.example.deep-link-test-handler.desktop")};
}

const std::string kBoth = "MimeType=x-scheme-handler/demo;x-scheme-handler/demo-two;\n";
// Entries that are not this program's for both schemes: another program's, one with one scheme only.
const std::map<std::string, std::string> kOthers = {
    {"other.desktop", "Exec=other %u\n" + kBoth},
    {"one-scheme.desktop", "Exec=example %u\nMimeType=x-scheme-handler/demo;\n"},
};

std::string defaults_to(const std::string& entry) {
  return "default|" + entry + "|x-scheme-handler/demo|default|" + entry + "|x-scheme-handler/demo-two|";
}

}  // namespace

// A program installed with its own desktop entry registers that entry and writes no second one.
TEST(DeepLink, AnInstalledEntryOfThisProgramIsTheOneRegistered) {
  auto entries = kOthers;
  entries["example.desktop"] = "Exec=example %u\n" + kBoth;
  auto r = register_beside(entries);
  EXPECT_EQ(r.calls, defaults_to("example.desktop"));
  EXPECT_FALSE(r.wrote_own);
}

// Entries that do not run this program for every scheme are passed over: it writes and registers its own.
TEST(DeepLink, EntriesOfOtherProgramsOrSchemesAreNotTaken) {
  auto r = register_beside(kOthers);
  EXPECT_EQ(r.calls, defaults_to("org.example.deep-link-test-handler.desktop"));
  EXPECT_TRUE(r.wrote_own);
}
