/*
 * Runs VaultPlugin against real files in a temporary folder. The fixture gives each test an empty
 * folder and a plugin whose salt path lies in it; two helpers turn text into byte spans and read
 * files back whole. Tests either call the vault's methods directly, in the order open, change,
 * save, close, or send named commands with JSON arguments through plugin_test::call. They then
 * check both the returned results and what was left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "plugin_test_util.hpp"
#include "shell/log.hpp"
#include "vault.hpp"

namespace fs = std::filesystem;
using shell::plugins::VaultPlugin;

namespace {

// The span borrows the text, so the text must outlive the call that receives it.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads in binary mode so that salts and snapshots come back unchanged; a file that cannot be
// opened yields an empty string, not an error.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Vault : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and neighbouring tests apart.
    dir = fs::temp_directory_path() / ("vault-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover salt from an earlier run with the same process id would break the check that
    // nothing exists before first use.
    fs::remove_all(dir);
    fs::create_directories(dir);
    vault = std::make_unique<VaultPlugin>(dir / "vault.salt");
    shell::AppHandle none;
    ASSERT_TRUE(vault->initialize(none, nullptr));
  }
  // Runs even when an ASSERT ended the test early.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::unique_ptr<VaultPlugin> vault;
};

}  // namespace

TEST_F(Vault, SaltFileIsMadeOnceAndKeepsTheKeyStable) {
  EXPECT_FALSE(fs::exists(dir / "vault.salt")) << "nothing is written before the vault is used";
  auto k1 = vault->derive_key(bytes("correct horse"));
  ASSERT_TRUE(k1) << k1.error();
  ASSERT_TRUE(fs::exists(dir / "vault.salt"));
  EXPECT_EQ(fs::file_size(dir / "vault.salt"), 16u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "vault.salt").c_str(), &st), 0);
  // The mask drops the file type bits, leaving 0600: read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto salt = file_text(dir / "vault.salt");

  // From here the salt file exists, so these calls must reuse it: the same password has to give
  // the same key.
  auto k2 = vault->derive_key(bytes("correct horse"));
  auto other = vault->derive_key(bytes("battery staple"));
  ASSERT_TRUE(k2 && other);
  EXPECT_EQ(file_text(dir / "vault.salt"), salt);
  // The reads are nested because each key's pages are open only while its own callback runs, and
  // the comparison needs both.
  auto same = k1->read([&](auto a) { return k2->read([&](auto b) { return std::ranges::equal(a, b); }); });
  auto differs = k1->read([&](auto a) { return other->read([&](auto b) { return !std::ranges::equal(a, b); }); });
  EXPECT_TRUE(same);
  EXPECT_TRUE(differs);

  // Five bytes where 16 are expected must be an error: a fresh salt here would silently change the
  // key.
  std::ofstream(dir / "vault.salt", std::ios::trunc) << "short";
  auto damaged = vault->derive_key(bytes("correct horse"));
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("damaged"), std::string::npos);
}

TEST_F(Vault, RecordsSurviveASaveOnlyUnderTheirPassword) {
  const std::string secret = "s3cr3t-token-value";
  auto snap = dir / "main.vault";
  ASSERT_TRUE(vault->open(snap, bytes("pw")));
  ASSERT_TRUE(vault->insert(snap, "api", bytes(secret)));
  // Removed again before the save, so the lookup after reopening shows that the removal reached
  // the snapshot.
  ASSERT_TRUE(vault->insert(snap, "gone", bytes("x")));
  ASSERT_TRUE(vault->remove(snap, "gone"));
  ASSERT_TRUE(vault->save(snap));
  EXPECT_EQ(file_text(snap).find(secret), std::string::npos) << "the snapshot is encrypted";
  ASSERT_TRUE(vault->close(snap));
  EXPECT_FALSE(vault->get(snap, "api")) << "closed";

  // The snapshot was closed, so this open has to check the password against the saved file.
  auto wrong = vault->open(snap, bytes("not pw"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "wrong password, or the snapshot is damaged");

  ASSERT_TRUE(vault->open(snap, bytes("pw")));
  auto got = vault->get(snap, "api");
  // Two layers: the Result says whether the lookup worked, the optional whether the key exists. A
  // missing key is therefore a success holding nothing, unlike the lookup on a closed snapshot.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(std::string((*got)->begin(), (*got)->end()), secret);
  auto missing = vault->get(snap, "gone");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(Vault, CommandsKeepSnapshotsInsideTheFolderAndSecretsOutOfTheLog) {
  auto log_file = dir / "log.txt";
  // Debug level lets detailed lines reach the file that is searched for the password below.
  shell::log::configure({shell::log::Level::Debug, false, log_file, 1'000'000});
  shell::AppHandle none;
  const std::string password = "hunter2-password";
  // An absolute path, a climb out of the folder and an empty name must each be refused.
  for (auto path : {"/etc/passwd", "../outside.vault", ""}) {
    auto r = plugin_test::call(*vault, "initialize", {{"snapshotPath", path}, {"password", password}});
    EXPECT_FALSE(r.ok) << path;
  }
  // A plain relative name lands beside the salt file, as the check for a.vault below confirms.
  auto opened = plugin_test::call(*vault, "initialize", {{"snapshotPath", "a.vault"}, {"password", password}});
  ASSERT_TRUE(opened.ok) << opened.error();
  auto put =
      plugin_test::call(*vault, "insert_record", {{"snapshotPath", "a.vault"}, {"key", "k"}, {"value", {104, 105}}});
  ASSERT_TRUE(put.ok) << put.error();
  auto got = plugin_test::call(*vault, "get_record", {{"snapshotPath", "a.vault"}, {"key", "k"}});
  ASSERT_TRUE(got.ok) << got.error();
  EXPECT_EQ(got.value, shell::json({104, 105}));
  // A record's value is an array of byte numbers; 104, 105 above spell "hi" in ASCII. The same
  // text as a string is refused, and the error must not echo it.
  auto bad = plugin_test::call(*vault, "insert_record", {{"snapshotPath", "a.vault"}, {"key", "k"}, {"value", "hi"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error().find("hi"), std::string::npos);
  ASSERT_TRUE(plugin_test::call(*vault, "save", {{"snapshotPath", "a.vault"}}).ok);
  EXPECT_TRUE(fs::exists(dir / "a.vault"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "outside.vault"));
  EXPECT_EQ(file_text(log_file).find(password), std::string::npos);
  // Logging is set for the whole process, so it is reset before the folder holding the log file is
  // deleted.
  shell::log::configure({});
}

// Only a file that does not exist is new: one that exists but cannot be read must never be
// replaced by a fresh salt or an empty snapshot, or every saved secret is lost.
TEST_F(Vault, UnreadableSaltOrSnapshotIsAnErrorAndStaysAsItWas) {
  struct Unreadable {
    const char* what;
    std::function<void(const fs::path&)> make;  // turns `path` into something that cannot be read
  };
  // The link's target is its own name, so the path exists as a link but can never be resolved to a
  // file.
  std::vector<Unreadable> forms = {
      {"a loop of links", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
  };
  if (::geteuid() != 0)  // permissions do not stop root
    forms.push_back({"no read permission", [](const fs::path& p) {
                       // This text is 17 bytes long, so a file of exactly 16 bytes later on would
                       // mean that a new salt had replaced it.
                       std::ofstream(p) << "sixteen byte salt";
                       fs::permissions(p, fs::perms::none);
                     }});
  auto snap = dir / "main.vault";
  std::error_code ignored;  // a loop of links has no permissions to restore
  for (const auto& form : forms) {
    fs::remove(dir / "vault.salt");
    fs::remove(snap);
    form.make(dir / "vault.salt");
    auto key = vault->derive_key(bytes("pw"));
    ASSERT_FALSE(key) << form.what;
    EXPECT_NE(key.error().find("cannot read"), std::string::npos) << key.error();
    EXPECT_FALSE(vault->open(snap, bytes("pw"))) << form.what;
    EXPECT_FALSE(fs::exists(snap)) << form.what;
    // symlink_status looks at the link itself, and the && stops there for a loop, on which
    // file_size would throw.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir / "vault.salt")) &&
                 fs::file_size(dir / "vault.salt") == 16u)
        << form.what << ": a new salt was written";

    // A readable salt, an unreadable snapshot: not opened, so nothing can save over it.
    fs::permissions(dir / "vault.salt", fs::perms::owner_all, ignored);
    // With the salt gone a new one can be made, so the failure below comes from the snapshot.
    fs::remove(dir / "vault.salt");
    form.make(snap);
    auto opened = vault->open(snap, bytes("pw"));
    ASSERT_FALSE(opened) << form.what;
    EXPECT_NE(opened.error().find("cannot read"), std::string::npos) << opened.error();
    // The failed open must leave nothing registered under this path that a save could write out.
    EXPECT_FALSE(vault->save(snap)) << form.what;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(snap)) && fs::file_size(snap) > 17u)
        << form.what << ": the snapshot was overwritten";
    fs::permissions(snap, fs::perms::owner_all, ignored);
  }
}
