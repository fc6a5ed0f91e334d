/*
 * Tests reading files through the fs plugin, with the picks made by a real dialog plugin whose
 * chooser is scripted. This covers the link between the two plugins: what the dialog answers is
 * what the fs plugin will read, for that app alone. The remaining tests cover the size limits on
 * both sides of the boundary, and the errors for a missing argument or a file that has vanished.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "dialog_plugin.hpp"
#include "fs_plugin.hpp"
#include "plugin_test_util.hpp"
#include "shell/picked_paths.hpp"

using shell::json;
namespace stdfs = std::filesystem;

namespace {

// Each test starts with a fresh directory holding one picked file and one that was never picked,
// and with its own app.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = stdfs::temp_directory_path() / ("fs-test-" + std::to_string(getpid()));
    stdfs::create_directories(dir / "sub");
    // The accented letter takes two bytes in UTF-8, so the file has six bytes for five characters.
    std::ofstream(dir / "picked.txt") << "h\xC3\xA9llo";
    std::ofstream(dir / "secret.txt") << "not for the page";
    // What a dialog "open" answers goes on the list.
    shell::dialog::DialogPlugin dialog([&](shell::AppHandle&, const shell::dialog::OpenOptions&, auto done) {
      done(std::vector<std::string>{(dir / "picked.txt").string()});
    });
    ASSERT_TRUE(owner);
    ASSERT_EQ(plugin_test::call(dialog, "open", {{"options", json::object()}}, app).value,
              (dir / "picked.txt").string());
  }
  void TearDown() override { stdfs::remove_all(dir); }
  stdfs::path dir;
  // Must stay declared before app, because members are initialised in declaration order and app
  // takes its handle from owner.
  std::unique_ptr<shell::App> owner = plugin_test::make_app("org.example.fs-test");
  shell::AppHandle app = owner ? owner->handle() : shell::AppHandle{};
  shell::fs::FsPlugin fs;
};

TEST_F(FsTest, AnswersOnlyFilesPickedInADialog) {
  for (const char* cmd : {"read_file", "read_text_file"}) {
    auto ok = plugin_test::call(fs, cmd, {{"path", (dir / "picked.txt").string()}, {"options", json::object()}}, app);
    ASSERT_TRUE(ok.ok) << ok.error();
    // Both commands answer raw bytes, so the accented letter appears as two numbers even for
    // read_text_file.
    EXPECT_EQ(ok.value, json::array({'h', 0xC3, 0xA9, 'l', 'l', 'o'}));
  }
  // The missing file gets the same refusal as existing ones, so the answer does not reveal which
  // paths exist.
  const std::vector<stdfs::path> refused = {dir / "secret.txt", dir / "sub" / ".." / "secret.txt", "/etc/passwd",
                                            dir / "missing.txt"};
  for (const auto& p : refused) {
    auto a = plugin_test::call(fs, "read_text_file", {{"path", p.string()}}, app);
    EXPECT_FALSE(a.ok) << p;
    EXPECT_EQ(a.error(), "forbidden path: " + p.string());
  }
  // Another spelling of the picked file is the same file.
  EXPECT_TRUE(plugin_test::call(fs, "read_file", {{"path", (dir / "sub" / ".." / "picked.txt").string()}}, app).ok);
  // The list is the app's: another app, or none, picked nothing.
  auto other = plugin_test::make_app("org.example.fs-test-other");
  for (const auto& stranger : {other->handle(), shell::AppHandle{}})
    EXPECT_EQ(plugin_test::call(fs, "read_file", {{"path", (dir / "picked.txt").string()}}, stranger).error(),
              "forbidden path: " + (dir / "picked.txt").string());
}

// The bytes go to the page as a JSON list, many times their size: a huge pick is refused, not read.
TEST_F(FsTest, APickedFileAboveTheLimitIsRefused) {
  const auto big = dir / "big.csv";
  // Creates the file, since resize_file needs an existing one.
  std::ofstream(big).put('x');
  stdfs::resize_file(big, shell::fs::kMaxPickedFileBytes + 1);
  // Put on the list directly, so the size limit and not the pick check decides the outcome.
  shell::PickedPaths::of(app)->add(big);
  auto a = plugin_test::call(fs, "read_text_file", {{"path", big.string()}}, app);
  ASSERT_FALSE(a.ok) << "answered a list of " << a.value.size() << " bytes";
  const std::string too_large = "file at path: " + big.string() +
                                " is too large: its bytes as a list of numbers would pass the 32 MiB answer limit";
  EXPECT_EQ(a.error(), too_large);
  // Under the file bound but past the answer's: 12 MiB of three-digit bytes.
  std::ofstream(big, std::ios::trunc) << std::string(12u << 20, char(200));
  // 12582912 bytes at three digits, with commas and brackets, make 50331649 characters, above the
  // limit of 33554432. The file itself is below the raw bound of 16777215, so the refusal comes
  // from byte_list_text.
  EXPECT_EQ(plugin_test::call(fs, "read_file", {{"path", big.string()}}, app).error(), too_large);
  // Right at the bound: that many zeros are 32 MiB of text less one character.
  stdfs::resize_file(big, 0);
  // Emptied first so that growing fills the whole file with zero bytes; otherwise the old
  // three-digit values would remain. The text is then 2 * 16777215 + 1 = 33554431 characters.
  stdfs::resize_file(big, shell::fs::kMaxPickedFileBytes);
  auto at_bound = plugin_test::call(fs, "read_file", {{"path", big.string()}}, app);
  ASSERT_TRUE(at_bound.ok) << at_bound.error();
  EXPECT_EQ(at_bound.value.size(), shell::fs::kMaxPickedFileBytes);
  stdfs::resize_file(big, 0);
  // The explicit length of 3 keeps the zero byte, where a plain C string would end. The values
  // cover both ends of the byte range.
  std::ofstream(big, std::ios::trunc) << std::string("x\0\xff", 3);
  EXPECT_EQ(plugin_test::call(fs, "read_file", {{"path", big.string()}}, app).value, json::array({'x', 0, 255}));
}

TEST_F(FsTest, MissingPathArgumentAndVanishedFile) {
  EXPECT_EQ(plugin_test::call(fs, "read_text_file", json::object(), app).error(),
            "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
  // The path stays on the list after the file is gone, so the request passes the pick check and
  // fails on opening instead.
  stdfs::remove(dir / "picked.txt");
  auto a = plugin_test::call(fs, "read_file", {{"path", (dir / "picked.txt").string()}}, app);
  EXPECT_EQ(a.error(),
            "failed to open file at path: " + (dir / "picked.txt").string() + " with error: No such file or directory");
  EXPECT_FALSE(plugin_test::call(fs, "write_file", json::object(), app).handled);
}

}  // namespace
