/*
 * Exercises the tray plugin with the real library loader, GTK and a private X display. The first
 * test gives the loader only names that cannot be opened. The second builds apps and icons, then
 * follows the picture file and the tooltip through changes made on worker threads. It starts no
 * app run loop, so it runs the GLib main context by hand wherever a change has to reach the UI
 * thread.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <thread>

#include "private_display.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "tray.hpp"

using namespace shell::tray;

// Runs first: once a library is loaded it stays loaded for the process.
TEST(IndicatorLibrary, FailureNamesEveryLoaderErrorOnItsOwnLine) {
  auto r = load_indicator({"libnope-first.so.1", "libnope-second.so"});
  ASSERT_FALSE(r);
  auto text = r.error();
  auto first_line = text.substr(0, text.find('\n'));
  EXPECT_EQ(first_line, "Failed to load ayatana-appindicator3 or appindicator3 dynamic library");
  auto rest = text.substr(first_line.size());
  // The newline in the search text ties each name to the start of a line; offset 0 means the first
  // error follows the headline directly.
  auto a = rest.find("\nlibnope-first.so.1"), b = rest.find("\nlibnope-second.so");
  EXPECT_EQ(a, 0u) << text;
  // A missing name gives npos, the largest size_t, which would pass the order check below, so
  // presence is checked on its own.
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_GT(b, a);
}

TEST(TrayIcon, KeepsItsPictureAndTooltipUnderItsId) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
  if (!test_display::start_private_display() || !gtk_init_check(nullptr, nullptr))
    GTEST_SKIP() << "needs DISPLAY and Xvfb";
  shell::set_main_thread();
  auto dir = std::filesystem::temp_directory_path() / ("tray-test-" + std::to_string(getpid()));
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  auto make_app = [](const char* id) {
    shell::Context context;
    context.config.identifier = id;
    auto built = shell::Builder().build(std::move(context));
    EXPECT_TRUE(built) << built.error();
    return std::make_unique<shell::App>(std::move(*built));
  };
  auto owner = make_app("org.example.tray-test");
  auto app = owner->handle();

  // 77 x 70 RGBA needs 21560 bytes and gets 10. The failed build must also leave the id free,
  // because the same id is built again below.
  auto bad = TrayIconBuilder("test-tray").icon(Image{std::vector<std::uint8_t>(10), 77, 70}).build(app);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("invalid icon"), std::string::npos) << bad.error();
  EXPECT_FALSE(by_id(app, "test-tray"));

  Image image{std::vector<std::uint8_t>(std::size_t{77} * 70 * 4, 0), 77, 70};
  // Byte 3 is the alpha of the top-left pixel, the only one that is not fully transparent.
  image.rgba[3] = 255;
  auto icon = TrayIconBuilder("test-tray").icon(image).tooltip("Example").build(app);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(by_id(app, "test-tray"), *icon);
  int w = 0, h = 0;
  ASSERT_TRUE(gdk_pixbuf_get_file_info((*icon)->icon_file().c_str(), &w, &h));
  EXPECT_EQ(w, 77);
  EXPECT_EQ(h, 70);

  // This thread waits in join and runs no main loop, so set_tooltip must store the text and return
  // without waiting for the UI thread.
  std::thread([&] { (void)(*icon)->set_tooltip("Example \u2014 listening"); }).join();
  EXPECT_EQ((*icon)->tooltip(), "Example \u2014 listening");

  // From a worker: a picture that cannot be shown fails there, a good one replaces the file.
  const auto first = (*icon)->icon_file();
  shell::Status bad_from_worker, good_from_worker;
  // 2 x 2 RGBA needs 16 bytes; 12 are given.
  std::thread([&] { bad_from_worker = (*icon)->set_icon(Image{std::vector<std::uint8_t>(12), 2, 2}); }).join();
  ASSERT_FALSE(bad_from_worker);
  EXPECT_EQ(bad_from_worker.error(), "invalid icon: 12 bytes for 2 x 2 RGBA");
  Image wide{std::vector<std::uint8_t>(std::size_t{40} * 20 * 4, 255), 40, 20};
  std::thread([&] { good_from_worker = (*icon)->set_icon(wide); }).join();
  ASSERT_TRUE(good_from_worker) << good_from_worker.error();
  // The new path appears only once the main context has run the queued change. Each pass blocks
  // until a source is ready, and the count bounds the passes.
  for (int i = 0; i < 500 && (*icon)->icon_file() == first; ++i) g_main_context_iteration(nullptr, TRUE);
  ASSERT_NE((*icon)->icon_file(), first);
  ASSERT_TRUE(gdk_pixbuf_get_file_info((*icon)->icon_file().c_str(), &w, &h));
  EXPECT_EQ(w, 40);
  EXPECT_FALSE(std::filesystem::exists(first)) << "the picture it replaced is gone";
  EXPECT_FALSE(TrayIconBuilder("test-tray").build(app)) << "one icon per id";
  auto other = make_app("org.example.tray-test-other");
  EXPECT_FALSE(by_id(other->handle(), "test-tray")) << "an app sees only its own icons";
  EXPECT_FALSE(TrayIconBuilder("test-tray").build({})) << "an icon belongs to an app";
  std::filesystem::remove_all(dir);
}
