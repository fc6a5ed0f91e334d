/*
 * Runs the updater against a local HTTPS feed and checks which file an install replaces. Each
 * UpdaterFeedTest has its own directory with a feed and an installed program: publish writes a
 * release, options points an Updater at it, and the test goes through check, download and install
 * and then looks at the target file. These tests are skipped when the feed cannot start. The
 * InstallTarget tests need no feed; they work through environment variables and a copy of the test
 * binary that installs over itself.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include "plugin_test_util.hpp"
#include "shell/app.hpp"
#include "updater.hpp"
#include "updater_plugin.hpp"
#include "updater_test_support.hpp"

using namespace updater_test;
using shell::json;
namespace up = shell::updater;

namespace {

const shell::SemVer kCurrent = *shell::SemVer::parse("1.2.3");
const std::string kOldProgram = "#!/bin/sh\necho 1.2.3\n";

// The bytes depend only on the index, so two calls with the same n give equal packages, even in
// different processes; the self-install test relies on that. Byte 0 is 0 and byte 1 is (2654435761
// >> 13) & 255 = 187.
std::vector<std::uint8_t> package_bytes(std::size_t n = 300000) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return v;
}

class UpdaterFeedTest : public ::testing::Test {
 protected:
  // The process id and test name in the path keep tests that run at the same time apart.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("updater-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "feed");
    fs::create_directories(dir / "app");
    target = dir / "app" / "program";
    write_file(target, kOldProgram);
    // Differs from the 0755 that replace_file_atomically falls back to, so a mode that was not
    // carried over shows up.
    fs::permissions(target, fs::perms(0750));
    feed = std::make_unique<HttpsFeed>(dir / "feed");
    if (!feed->ok()) GTEST_SKIP() << "needs python3 and openssl for the local HTTPS feed";
    key = make_key();
  }
  // GoogleTest calls this after a skip in SetUp too. The feed is released before the directory it
  // serves is deleted.
  void TearDown() override {
    feed.reset();
    fs::remove_all(dir);
  }

  // Each test gets a fresh copy that it may change. The feed's certificate is accepted only
  // through ca_file.
  up::Options options() const {
    up::Options o;
    o.endpoints = {feed->url("latest.json")};
    o.pubkey = pubkey_config(key);
    o.install_target = target;
    o.ca_file = feed->ca_file();
    return o;
  }

  // Publishes a release: the package file and a manifest naming it.
  void publish(const std::string& version, const std::vector<std::uint8_t>& served,
               std::optional<std::string> signature, std::string url = "") {
    write_bytes(dir / "feed" / "package.bin", served);
    // An empty url stands for the served package.bin; a test passes another one to send the
    // download elsewhere.
    json platform = {{"url", url.empty() ? feed->url("package.bin") : url}};
    // With nullopt the member is left out altogether, which is how the missing signature case is
    // made.
    if (signature) platform["signature"] = *signature;
    json manifest = {{"version", version},
                     {"notes", "Faster start"},
                     {"pub_date", "2026-12-21T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", platform}}}};
    write_file(dir / "feed" / "latest.json", manifest.dump());
  }

  // The entry count covers dot files as well, so a temporary file left beside the program would
  // make it 2 and fail the check.
  bool target_unchanged() const {
    return read_file(target) == kOldProgram && std::distance(fs::directory_iterator(dir / "app"), {}) == 1;
  }

  fs::path dir, target;
  std::unique_ptr<HttpsFeed> feed;
  TestKey key;
};

TEST_F(UpdaterFeedTest, GoodPackageInstallsWithProgressAndKeepsTheFileMode) {
  auto pkg = package_bytes();
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)));
  up::Updater updater(options());
  auto found = updater.check(kCurrent);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.3.0");
  EXPECT_EQ((*found)->current_version, "1.2.3");
  EXPECT_EQ((*found)->date, "2026-12-21T10:00:00Z");
  EXPECT_EQ((*found)->body, "Faster start");

  std::optional<std::uint64_t> announced;
  // Sums the chunk sizes. libcurl hands over at most 16 KiB at a time by default, so 300000 bytes
  // take at least 19 calls.
  std::size_t received = 0;
  bool finished = false;
  up::Progress progress{[&](auto len) { announced = len; }, [&](std::size_t n) { received += n; },
                        [&] { finished = true; }};
  auto bytes = updater.download(**found, progress);
  ASSERT_TRUE(bytes) << bytes.error();
  // Comparing the optional with a number also fails when no length was announced.
  EXPECT_EQ(announced, pkg.size());
  EXPECT_EQ(received, pkg.size());
  EXPECT_TRUE(finished);

  ASSERT_TRUE(updater.install(**found, *bytes));
  EXPECT_EQ(read_file(target), std::string(pkg.begin(), pkg.end()));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), {}), 1) << "no temporary file left beside it";
}

TEST_F(UpdaterFeedTest, NoUpdateForTheSameOrAnOlderVersion) {
  auto pkg = package_bytes(1000);
  // Semantic versioning ignores build metadata when ordering and ranks a pre-release below its
  // release, so "1.2.3+build.7" ties with 1.2.3 and "1.2.3-rc.1" comes before it.
  for (const char* version : {"1.2.3", "1.2.2", "0.9.0", "1.2.3+build.7", "1.2.3-rc.1", "v1.2.3"}) {
    publish(version, pkg, text_b64(sign_file(key, pkg)));
    auto found = up::Updater(options()).check(kCurrent);
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_FALSE(*found) << version;
  }
  // As plain text "1.10.0" would sort before "1.2.3", so this passes only if the parts are
  // compared as numbers. The leading v must be gone from the result.
  publish("v1.10.0", pkg, text_b64(sign_file(key, pkg)));
  auto found = up::Updater(options()).check(kCurrent);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.10.0");
}

TEST_F(UpdaterFeedTest, RefusedPackagesLeaveTheInstalledProgramUnchanged) {
  auto pkg = package_bytes();
  auto flipped = pkg;
  // One changed bit leaves the length as it was, so only the signature check can notice it.
  flipped[pkg.size() / 2] ^= 0x04;
  auto other = make_key();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> served;
    std::optional<std::string> signature;
    std::string error;
  };
  // The manifest is well formed in all of these, so check succeeds and the refusal has to come
  // from download. The forged case claims the configured key's id while signing with another key,
  // which gets it past the id comparison and leaves the signature itself to fail.
  const std::vector<Case> cases = {
      {"flipped byte", flipped, text_b64(sign_file(key, pkg)),
       "signature verification failed: the package does not match its signature"},
      {"wrong key id", pkg, text_b64(sign_file(other, pkg)),
       "signature was made with key " + shell::minisign::key_id_text(other.id) + " but the trusted key is " +
           shell::minisign::key_id_text(key.id)},
      {"forged with our key id", pkg, text_b64(sign_file(other, pkg, {.claimed_id = &key.id})),
       "signature verification failed: the package does not match its signature"},
      {"edited trusted comment", pkg, text_b64(sign_file(key, pkg, {.tamper_comment = true})),
       "signature verification failed: the trusted comment does not match its signature"},
      {"garbage signature", pkg, std::string("bm90IGEgc2lnbmF0dXJl"),
       "invalid minisign signature: expected four lines with an untrusted and a trusted comment"},
  };
  for (const auto& c : cases) {
    publish("1.3.0", c.served, c.signature);
    up::Updater updater(options());
    auto found = updater.check(kCurrent);
    ASSERT_TRUE(found && *found) << c.name;
    auto bytes = updater.download(**found);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), c.error) << c.name;
    // install() checks on its own too: handing it the bytes anyway changes nothing.
    auto st = updater.install(**found, c.served);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), c.error) << c.name;
    EXPECT_TRUE(target_unchanged()) << c.name;
  }

  // A missing signature is caught earlier than the cases above: read_manifest refuses it, so check
  // fails and there is no Update to download.
  publish("1.3.0", pkg, std::nullopt);
  auto missing = up::Updater(options()).check(kCurrent);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the release manifest carries no signature for the package");
  EXPECT_TRUE(target_unchanged());
}

// The manifest is not signed: a package installs only under the version its signature names.
TEST_F(UpdaterFeedTest, ThePackageMustBeSignedForTheVersionTheManifestOffers) {
  auto pkg = package_bytes(2000);
  struct Case {
    const char* manifest;
    std::string comment;
    std::string error;  // empty: installs
  };
  // "versions:" and "oldversion:" do not start with the key "version:", a space after the colon
  // leaves the value empty, and a number inside a file name does not count. With two version words
  // both must match, so the second one causes the refusal.
  const std::vector<Case> cases = {
      {"9.9.9", "timestamp:1766342400\tfile:package\tversion:1.0.0",
       "the package is signed as version 1.0.0 but the release manifest offers 9.9.9"},
      {"9.9.9", "timestamp:1766342400\tfile:package-9.9.9",
       "the package signature names no version (its trusted comment needs \"version:9.9.9\")"},
      {"1.3.0", "version:1.3.0-rc.1",
       "the package is signed as version 1.3.0-rc.1 but the release manifest offers 1.3.0"},
      {"1.3.0", "version:1.3.0 version:9.9.9",
       "the package is signed as version 9.9.9 but the release manifest offers 1.3.0"},
      {"1.3.0", "versions:1.3.0 oldversion:1.3.0",
       "the package signature names no version (its trusted comment needs \"version:1.3.0\")"},
      {"1.3.0", "version: 1.3.0",
       "the package signature names no version (its trusted comment needs \"version:1.3.0\")"},
      {"1.3.0", "release version:1.3.0 file:package", ""},
      {"v1.3.0", "version:v1.3.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // Puts the old program back, since a case that installs has overwritten it.
    write_file(target, kOldProgram);
    publish(c.manifest, pkg, text_b64(sign_file(key, pkg, {.trusted_comment = c.comment})));
    up::Updater updater(options());
    auto found = updater.check(kCurrent);
    ASSERT_TRUE(found && *found);
    auto bytes = updater.download(**found);
    // Passes pkg rather than *bytes, because bytes holds an error in the cases that are refused.
    auto st = updater.install(**found, pkg);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error();
      ASSERT_TRUE(st) << st.error();
      EXPECT_EQ(read_file(target), std::string(pkg.begin(), pkg.end()));
      continue;
    }
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), c.error);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
    EXPECT_TRUE(target_unchanged());
  }
}

// The release command of the README, with Debian's minisign.
TEST_F(UpdaterFeedTest, TheReleaseSigningCommandMakesAnInstallablePackage) {
  if (run({"sh", "-c", "command -v minisign >/dev/null"}) != 0) GTEST_SKIP() << "minisign is not installed";
  auto pub = dir / "release.pub", sec = dir / "release.key", file = dir / "feed" / "package.bin";
  auto pkg = package_bytes(4000);
  write_bytes(file, pkg);
  // -W makes a key without a password, so the commands can run without anyone at a terminal.
  ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
  // -t sets the trusted comment, where require_signed_version looks for the version word. The
  // signature is written beside the package with ".minisig" added to its name.
  ASSERT_EQ(run({"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-t", "version:1.3.0 file:package.bin"}),
            0);
  // Writes package.bin again with the same bytes, so the signature made above still fits.
  publish("1.3.0", pkg, text_b64(read_file(file.string() + ".minisig")));
  auto o = options();
  o.pubkey = text_b64(read_file(pub));
  up::Updater updater(o);
  auto found = updater.check(kCurrent);
  ASSERT_TRUE(found && *found);
  auto bytes = updater.download(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(updater.install(**found, *bytes));
  EXPECT_EQ(read_file(target), std::string(pkg.begin(), pkg.end()));
}

// The server decides how much it sends: the announced length and the bytes both meet the cap.
TEST_F(UpdaterFeedTest, OversizedPackagesAreRefusedWithoutReadingThemWhole) {
  auto pkg = package_bytes(5000);
  auto o = options();
  // Below the 5000 bytes of the package. The signature is good in both rounds, so size is the only
  // reason to refuse.
  o.max_package_bytes = 4096;
  struct Case {
    const char* name;
    std::string url;
  };
  for (const auto& c :
       {Case{"announced length", feed->url("claims-huge")}, Case{"bytes sent", feed->url("package.bin")}}) {
    publish("1.3.0", pkg, text_b64(sign_file(key, pkg)), c.url);
    up::Updater updater(o);
    auto found = updater.check(kCurrent);
    ASSERT_TRUE(found && *found) << c.name;
    std::size_t received = 0;
    up::Progress progress{{}, [&](std::size_t n) { received += n; }, {}};
    auto bytes = updater.download(**found, progress);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), "the package at " + c.url + " is larger than 4096 bytes") << c.name;
    // progress.chunk runs only after a chunk has been kept, so the sum cannot pass the cap.
    EXPECT_LE(received, 4096u) << c.name;
    EXPECT_TRUE(target_unchanged()) << c.name;
  }
}

TEST_F(UpdaterFeedTest, PlainHttpAndUntrustedCertificatesAreRefused) {
  auto pkg = package_bytes(1000);
  // Nothing is contacted at this address: read_manifest refuses it by its scheme, so the failure
  // already shows in check.
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)), "http://127.0.0.1:1/package.bin");
  auto http_package = up::Updater(options()).check(kCurrent);
  ASSERT_FALSE(http_package);
  EXPECT_EQ(http_package.error(), "the package address must use HTTPS: http://127.0.0.1:1/package.bin");

  auto o = options();
  o.endpoints = {"http://127.0.0.1:1/latest.json"};
  auto http_feed = up::Updater(o).check(kCurrent);
  ASSERT_FALSE(http_feed);
  // The words "the update endpoint" show that check refused the address itself, before https_get
  // was called.
  EXPECT_EQ(http_feed.error(), "the update endpoint must use HTTPS: http://127.0.0.1:1/latest.json");

  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)));
  o = options();
  o.ca_file.clear();  // the test certificate is then no one's
  auto untrusted = up::Updater(o).check(kCurrent);
  ASSERT_FALSE(untrusted);
  // Looks for one word only, because the rest of the message comes from libcurl and its TLS
  // library and can differ between systems.
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
}

// The page's road: check answers a record with a rid, download_and_install installs it.
TEST_F(UpdaterFeedTest, PluginCommandsCheckThenDownloadAndInstall) {
  auto pkg = package_bytes();
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)));
  shell::Context context;
  context.config.identifier = "org.example.updater-test";
  context.package = {"Example", kCurrent};
  // These values cannot work, so the test passes only if the options given to UpdaterPlugin
  // replace them in initialize.
  context.config.plugins["updater"] = {{"endpoints", {"https://updates.invalid/latest.json"}}, {"pubkey", "unused"}};
  shell::Builder builder;
  builder.plugin(std::make_unique<up::UpdaterPlugin>(options()));
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error();
  auto handle = app->handle();
  auto* plugin = handle.plugin("updater");
  ASSERT_NE(plugin, nullptr);

  auto record = plugin_test::call(*plugin, "check", json::object(), handle);
  ASSERT_TRUE(record.ok) << record.error();
  EXPECT_EQ(record.value["version"], "1.3.0");
  EXPECT_EQ(record.value["currentVersion"], "1.2.3");
  EXPECT_EQ(record.value["body"], "Faster start");
  EXPECT_EQ(record.value["rawJson"]["platforms"]["linux-x86_64"]["url"], feed->url("package.bin"));
  ASSERT_TRUE(record.value["rid"].is_number_unsigned());

  // The record exists but its package is still empty, so install alone must be refused.
  auto early = plugin_test::call(*plugin, "install", {{"rid", record.value["rid"]}}, handle);
  EXPECT_EQ(early.error(), "the update has not been downloaded");
  EXPECT_TRUE(target_unchanged());
  EXPECT_EQ(plugin_test::call(*plugin, "download_and_install", {{"rid", 999}}, handle).error(),
            "update resource 999 not found");
  // Another service's object under a rid is no update.
  auto foreign = handle.add_resource(std::make_shared<std::string>(std::string(256, 'x')));
  // The rid is in use, so the lookup has to compare the type of the stored object as well as the
  // number.
  EXPECT_EQ(plugin_test::call(*plugin, "download_and_install", {{"rid", foreign}}, handle).error(),
            fmt::format("update resource {} not found", foreign));
  EXPECT_TRUE(target_unchanged());

  // The same rid still works after the refused install: fetch leaves the stored update where it
  // is.
  auto done = plugin_test::call(*plugin, "download_and_install",
                                {{"rid", record.value["rid"]}, {"onEvent", "__CHANNEL__:7"}}, handle);
  ASSERT_TRUE(done.ok) << done.error();
  EXPECT_EQ(read_file(target), std::string(pkg.begin(), pkg.end()));
}

// $APPIMAGE and $APPDIR are handed down to every child of an AppImage: they name
// the file to replace only for a process that runs from inside that image.
TEST(InstallTarget, AnAppImageCountsOnlyForTheProcessInsideIt) {
  const auto self = fs::read_symlink("/proc/self/exe");
  const auto dir = fs::temp_directory_path() / ("updater-target-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto image = dir / "Program.AppImage";
  write_file(image, "image");
  struct Case {
    const char* name;
    std::optional<fs::path> appimage, appdir;
    fs::path want;
  };
  // With the grandparent of the test binary's directory entry as $APPDIR, the binary lies inside
  // the mount and the image is chosen. The last case is inside its mount too, but its image is not
  // a regular file, so the running file is used.
  const std::vector<Case> cases = {
      {"no image", std::nullopt, std::nullopt, self},
      {"inherited image, no mount", image, std::nullopt, self},
      {"the mount of another image", image, dir / "mount", self},
      {"running inside its mount", image, self.parent_path().parent_path(), image},
      {"image file gone", dir / "gone.AppImage", self.parent_path(), self},
  };
  for (const auto& c : cases) {
    // Each case sets or clears both variables, so nothing carries over from the case before.
    c.appimage ? setenv("APPIMAGE", c.appimage->c_str(), 1) : unsetenv("APPIMAGE");
    c.appdir ? setenv("APPDIR", c.appdir->c_str(), 1) : unsetenv("APPDIR");
    EXPECT_EQ(up::resolve_install_target({}), c.want) << c.name;
    // The constructor resolves the target as well, so an Updater must report the same path.
    EXPECT_EQ(up::Updater({}).install_target(), c.want) << c.name;
  }
  // The variables of the last case are still set here; a configured target is returned before they
  // are read.
  up::Options configured;
  configured.install_target = dir / "configured";
  EXPECT_EQ(up::Updater(configured).install_target(), dir / "configured");
  unsetenv("APPIMAGE");
  unsetenv("APPDIR");
  fs::remove_all(dir);
}

// After one install the running file is gone and /proc/self/exe reads "... (deleted)":
// a second install must replace the same program file, not write a file beside it.
// The test runs a copy of this binary that installs over itself twice.
TEST(InstallTarget, ASecondInstallReplacesTheSameProgramFile) {
  // This variable tells the copy that it is the child, so one test body serves both roles.
  constexpr const char* kChild = "UPDATER_TEST_INSTALL_TWICE";
  if (std::getenv(kChild)) {
    auto key = make_key();
    up::Options o;
    o.pubkey = pubkey_config(key);
    // Built once before the loop, so both installs use the path found while the original file was
    // still there. No endpoint is needed, because install works from the Update alone.
    up::Updater updater(o);
    // Two sizes let the parent tell the second package from the first.
    for (std::size_t n : {3000, 5000}) {
      auto pkg = package_bytes(n);
      up::Update u;
      u.version = "1.3.0";
      u.signature = text_b64(sign_file(key, pkg));
      auto st = updater.install(u, pkg);
      // A failure here makes the child exit with a status other than 0, which the parent checks
      // after waitpid.
      ASSERT_TRUE(st) << st.error();
    }
    return;
  }
  const auto dir = fs::temp_directory_path() / ("updater-self-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto copy = dir / "program";
  fs::copy_file("/proc/self/exe", copy);
  fs::permissions(copy, fs::perms(0755));

  // The child gets this process's environment plus the marker. $APPIMAGE and $APPDIR are left out,
  // or the child could choose an image file instead of its own.
  std::vector<std::string> env_text = {std::string(kChild) + "=1"};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("APPIMAGE=") && !std::string_view(*e).starts_with("APPDIR="))
      env_text.emplace_back(*e);
  // posix_spawn wants an array of pointers that ends in null. They point into env_text, which must
  // not change from here on.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Limits the child to this one test, so it does not run the rest of the suite.
  std::string filter = "--gtest_filter=InstallTarget.ASecondInstallReplacesTheSameProgramFile";
  std::string program = copy.string();
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A second entry would be a leftover temporary file or a program written under a changed name.
  EXPECT_EQ(names, std::vector<std::string>{"program"});
  auto second = package_bytes(5000);
  // Compares inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
  EXPECT_TRUE(read_file(copy) == std::string(second.begin(), second.end())) << "the second package is installed";
  fs::remove_all(dir);
}

}  // namespace
