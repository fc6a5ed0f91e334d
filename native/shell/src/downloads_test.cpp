/*
 * Checks the naming rules without touching the disk: a set of paths plays the files that exist,
 * and the folder "/d" need not be there. Only the last test asks the real desktop for its download
 * folder, so it checks what must hold on any machine and not a fixed path.
 */
#include <gtest/gtest.h>

#include <set>

#include "downloads.hpp"

using shell::download_path;
using shell::safe_download_name;

TEST(Downloads, SuggestedNamesStayInsideTheFolder) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"data-export-2026-03-04.json", "data-export-2026-03-04.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"a\nb\tc.txt", "a_b_c.txt"},
      {"..", "download"},
      {"", "download"},
      {"report. ", "report"},
      {"données été.json", "données été.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, AnExistingFileIsNeverReplaced) {
  std::set<std::filesystem::path> taken = {"/d/export.json", "/d/export (2).json", "/d/notes"};
  auto in_use = [&](const std::filesystem::path& p) { return taken.contains(p); };
  EXPECT_EQ(download_path("/d", "fresh.json", in_use), "/d/fresh.json");
  // "export (2).json" is taken as well, so counting goes on to 3.
  EXPECT_EQ(download_path("/d", "export.json", in_use), "/d/export (3).json");
  EXPECT_EQ(download_path("/d", "notes", in_use), "/d/notes (2)");
  // The folder part is dropped before the check, so this meets the same files as plain
  // "export.json".
  EXPECT_EQ(download_path("/d", "../export.json", in_use), "/d/export (3).json");
}

TEST(Downloads, TheFolderIsTheDesktopsOwnElseDownloadsInHome) {
  auto folder = shell::user_download_folder();
  EXPECT_FALSE(folder.empty());
  EXPECT_NE(folder, std::filesystem::path(g_get_home_dir()));
}
