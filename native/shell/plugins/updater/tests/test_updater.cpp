/*
 * Drives the updater from check through download to install against a local HTTPS feed, first
 * directly and then through the plugin's commands. The fixture gives each test its own directory,
 * with a folder the feed serves, a folder holding the installed program, and a new signing key. A
 * test publishes a package with its manifest, builds an Updater from options(), and compares the
 * returned values or messages and, where it matters, the files on disk. options() needs the
 * running feed for its address and certificate, and so does publish() when it is given no address.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "plugin_test_util.hpp"
#include "shell/app.hpp"
#include "test_support.hpp"
#include "updater.hpp"
#include "updater_plugin.hpp"

using namespace updater_test;
using shell::json;
namespace up = shell::updater;

namespace {

// The parse result is dereferenced unchecked, so the literal must be a valid version.
const shell::SemVer kCurrent = *shell::SemVer::parse("1.2.3");
const std::string kOldProgram = "#!/bin/sh\necho orva 1.2.3\n";

// Gives the same bytes on every run: byte 1 is 2654435761 >> 13 = 324027, which keeps 187 as its
// low eight bits.
std::vector<std::uint8_t> package_bytes(std::size_t n = 300000) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return v;
}

class UpdaterFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart; the removal below clears what an
    // earlier run with the same id may have left.
    dir = fs::temp_directory_path() / ("orva-updater-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "feed");
    fs::create_directories(dir / "app");
    target = dir / "app" / "orva";
    write_file(target, kOldProgram);
    // A newly created file would not get this mode by default, so an install that loses the old
    // mode shows up.
    fs::permissions(target, fs::perms(0750));
    feed = std::make_unique<HttpsFeed>(dir / "feed");
    // A skip here also skips the test body, but TearDown still runs, so it must cope with a
    // fixture that is only partly set up.
    if (!feed->ok()) GTEST_SKIP() << "needs python3 and openssl for the local HTTPS feed";
    key = make_key();
  }
  void TearDown() override {
    // The feed was started on a folder inside `dir`, so it is destroyed before that folder is
    // removed.
    feed.reset();
    fs::remove_all(dir);
  }

  // Returns a fresh copy, so a test can change a limit or an address without affecting another
  // call.
  up::Options options() const {
    up::Options o;
    o.endpoints = {feed->url("latest.json")};
    o.pubkey = pubkey_config(key);
    o.install_target = target;
    o.ca_file = feed->ca_file();
    return o;
  }

  // Publishes a release: the package file and a manifest naming it.
  void publish(const std::string& version, const std::vector<std::uint8_t>& served, std::optional<std::string> signature,
               std::string url = "") {
    // The served bytes and the signature are separate arguments, so a test can publish a pair that
    // does not match.
    write_bytes(dir / "feed" / "orva.bin", served);
    json platform = {{"url", url.empty() ? feed->url("orva.bin") : url}};
    // Without a signature the field is left out of the manifest altogether, not written as an
    // empty string.
    if (signature) platform["signature"] = *signature;
    json manifest = {{"version", version}, {"notes", "Faster start"}, {"pub_date", "2026-12-21T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", platform}}}};
    write_file(dir / "feed" / "latest.json", manifest.dump());
  }

  // The program must hold its old text and be the only entry in its folder; the count catches a
  // temporary file left by a refused install.
  bool target_unchanged() const {
    return read_file(target) == kOldProgram && std::distance(fs::directory_iterator(dir / "app"), {}) == 1;
  }

  fs::path dir, target;
  std::unique_ptr<HttpsFeed> feed;
  TestKey key;
};

TEST_F(UpdaterFeedTest, GoodPackageInstallsWithProgressAndKeepsTheFileMode) {
  auto pkg = package_bytes();
  // The manifest carries the base64 of the whole signature file, not just its signature line.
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
  std::size_t received = 0;
  bool finished = false;
  up::Progress progress{[&](auto len) { announced = len; }, [&](std::size_t n) { received += n; }, [&] { finished = true; }};
  auto bytes = updater.download(**found, progress);
  ASSERT_TRUE(bytes) << bytes.error();
  // `announced` is an optional: had the length never been reported, it would be empty and differ
  // from any size.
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
  // Build metadata does not count in version order, so 1.2.3+build.7 equals the current version,
  // and the release candidate sorts before its release. A leading v is accepted.
  for (const char* version : {"1.2.3", "1.2.2", "0.9.0", "1.2.3+build.7", "1.2.3-rc.1", "v1.2.3"}) {
    publish(version, pkg, text_b64(sign_file(key, pkg)));
    auto found = up::Updater(options()).check(kCurrent);
    // Two layers: the outer result says the check worked, the inner optional is empty when there
    // is nothing newer.
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_FALSE(*found) << version;
  }
  // 1.10.0 is newer only when the parts are compared as numbers; as text, "1.10.0" sorts before
  // "1.2.3". The reported version has lost its v.
  publish("v1.10.0", pkg, text_b64(sign_file(key, pkg)));
  auto found = up::Updater(options()).check(kCurrent);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.10.0");
}

TEST_F(UpdaterFeedTest, RefusedPackagesLeaveTheInstalledProgramUnchanged) {
  auto pkg = package_bytes();
  auto flipped = pkg;
  // One bit in the middle, at byte 150000, so the length still matches the original.
  flipped[pkg.size() / 2] ^= 0x04;
  auto other = make_key();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> served;
    std::optional<std::string> signature;
    std::string error;
  };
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
    // check still offers the update in each case, even with the garbage signature: these faults
    // come to light in download.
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

  // An absent signature is refused earlier than a bad one, already by check, so no download is
  // tried.
  publish("1.3.0", pkg, std::nullopt);
  auto missing = up::Updater(options()).check(kCurrent);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the release manifest carries no signature for the package");
  EXPECT_TRUE(target_unchanged());
}

// The server decides how much it sends: the announced length and the bytes both meet the cap.
TEST_F(UpdaterFeedTest, OversizedPackagesAreRefusedWithoutReadingThemWhole) {
  auto pkg = package_bytes(5000);
  auto o = options();
  // The 5000-byte package is 904 bytes over this cap.
  o.max_package_bytes = 4096;
  struct Case {
    const char* name;
    std::string url;
  };
  // One address is refused for the length it announces, the other for the bytes it really sends.
  for (const auto& c : {Case{"announced length", feed->url("claims-huge")}, Case{"bytes sent", feed->url("orva.bin")}}) {
    publish("1.3.0", pkg, text_b64(sign_file(key, pkg)), c.url);
    up::Updater updater(o);
    auto found = updater.check(kCurrent);
    ASSERT_TRUE(found && *found) << c.name;
    std::size_t received = 0;
    up::Progress progress{{}, [&](std::size_t n) { received += n; }, {}};
    auto bytes = updater.download(**found, progress);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), "the package at " + c.url + " is larger than 4096 bytes") << c.name;
    // Even when the download fails, the progress callback must not have been told of more bytes
    // than the cap allows.
    EXPECT_LE(received, 4096u) << c.name;
    EXPECT_TRUE(target_unchanged()) << c.name;
  }
}

TEST_F(UpdaterFeedTest, PlainHttpAndUntrustedCertificatesAreRefused) {
  auto pkg = package_bytes(1000);
  // The expected message is about the scheme, not a failed connection, so the address itself must
  // be what gets refused.
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)), "http://127.0.0.1:1/orva.bin");
  auto http_package = up::Updater(options()).check(kCurrent);
  ASSERT_FALSE(http_package);
  EXPECT_EQ(http_package.error(), "the package address must use HTTPS: http://127.0.0.1:1/orva.bin");

  auto o = options();
  o.endpoints = {"http://127.0.0.1:1/latest.json"};
  auto http_feed = up::Updater(o).check(kCurrent);
  ASSERT_FALSE(http_feed);
  EXPECT_EQ(http_feed.error(), "the update endpoint must use HTTPS: http://127.0.0.1:1/latest.json");

  // Publishes an HTTPS package address again, so that the certificate is the only thing left to
  // refuse.
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)));
  o = options();
  o.ca_file.clear();  // the test certificate is then no one's
  auto untrusted = up::Updater(o).check(kCurrent);
  ASSERT_FALSE(untrusted);
  // Looks for one word only, so the rest of the wording may vary.
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
}

// The page's road: check answers a record with a rid, download_and_install installs it.
TEST_F(UpdaterFeedTest, PluginCommandsCheckThenDownloadAndInstall) {
  auto pkg = package_bytes();
  publish("1.3.0", pkg, text_b64(sign_file(key, pkg)));
  shell::Context context;
  context.config.identifier = "org.orva.updater-test";
  context.package = {"Orva", kCurrent};
  // The .invalid domain is reserved and does not resolve. The check below can succeed only if the
  // options handed to the plugin win over this configuration.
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
  EXPECT_EQ(record.value["rawJson"]["platforms"]["linux-x86_64"]["url"], feed->url("orva.bin"));
  ASSERT_TRUE(record.value["rid"].is_number_unsigned());

  // Installing before a download must fail but leave the rid usable: the last call of this test
  // installs with the same one.
  auto early = plugin_test::call(*plugin, "install", {{"rid", record.value["rid"]}}, handle);
  EXPECT_EQ(early.error(), "the update has not been downloaded");
  EXPECT_TRUE(target_unchanged());
  EXPECT_EQ(plugin_test::call(*plugin, "download_and_install", {{"rid", 999}}, handle).error(),
            "update resource 999 not found");
  // Another service's object under a rid is no update.
  auto foreign = handle.add_resource(std::make_shared<std::string>(std::string(256, 'x')));
  // The rid exists here but holds a string, so a lookup by number alone is not enough; the type
  // must match as well. The message is the same as for an unknown rid.
  EXPECT_EQ(plugin_test::call(*plugin, "download_and_install", {{"rid", foreign}}, handle).error(),
            fmt::format("update resource {} not found", foreign));
  EXPECT_TRUE(target_unchanged());

  // Passes a channel reference for progress events, in the string form a page would send; the test
  // looks only at the reply and the installed file.
  auto done = plugin_test::call(*plugin, "download_and_install",
                                {{"rid", record.value["rid"]}, {"onEvent", "__CHANNEL__:7"}}, handle);
  ASSERT_TRUE(done.ok) << done.error();
  EXPECT_EQ(read_file(target), std::string(pkg.begin(), pkg.end()));
}

}  // namespace
