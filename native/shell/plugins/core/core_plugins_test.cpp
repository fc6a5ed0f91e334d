/*
 * Runs the command groups through a real App with no page attached and compares their JSON answers
 * and error texts word for word. The fixture builds a fresh app for each test, so a rid from one
 * test means nothing in another. A call goes from run to the named group and on to the plugin_test
 * helper, which reports whether the command was handled, whether it succeeded, and its value or
 * error. The last test skips the app and puts window_query to a live GTK window, so it needs a
 * display.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "core_plugins.hpp"
#include "plugin_test_util.hpp"
#include "shell/app.hpp"
#include "shell/picked_paths.hpp"

using plugin_test::call;
using shell::json;

namespace {

class CoreTest : public ::testing::Test {
 protected:
  // Builds the app from a fixed identifier, product name and version, which the app group's
  // answers are later compared with.
  void SetUp() override {
    shell::Context context;
    context.config.identifier = "org.example.core-test";
    context.config.product_name = "Example";
    context.package = {"Example", *shell::SemVer::parse("1.2.3")};
    shell::Builder builder;
    // The plugins are unique_ptrs, so they are moved into the builder, which has to happen before
    // build.
    for (auto& p : shell::core::plugins()) builder.core_plugin(std::move(p));
    auto built = builder.build(std::move(context));
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null app.
    ASSERT_TRUE(built) << built.error();
    app = std::make_unique<shell::App>(std::move(*built));
  }
  // The lookup is dereferenced unchecked: pass the name of a group that SetUp registered.
  shell::Plugin& group(const char* name) { return *app->handle().plugin(name); }
  // Arguments default to an empty object, not null, so leaving them out tests a missing key.
  plugin_test::Answer run(const char* g, const std::string& cmd, json args = json::object()) {
    return call(group(g), cmd, std::move(args), app->handle());
  }
  std::unique_ptr<shell::App> app;
};

TEST_F(CoreTest, AppGroupAnswersThePackage) {
  // A run started from inside an AppImage inherits this variable. Clearing it gives the null
  // bundle_type expected below the same environment everywhere.
  unsetenv("APPIMAGE");
  EXPECT_EQ(run("app", "version").value, "1.2.3");
  EXPECT_EQ(run("app", "name").value, "Example");
  EXPECT_EQ(run("app", "identifier").value, "org.example.core-test");
  EXPECT_EQ(run("app", "shell_version").value, shell::core::kShellVersion);
  EXPECT_EQ(run("app", "supports_multiple_windows").value, true);
  EXPECT_EQ(run("app", "bundle_type").value, nullptr);
  EXPECT_EQ(run("app", "register_listener", {{"event", "back-button"}}).value, nullptr);
  // Not handled differs from refused: the group has no such command, so there is no error text to
  // compare.
  EXPECT_FALSE(run("app", "app_hide").handled);
}

TEST_F(CoreTest, PathCommands) {
  // With ok false, answer holds the error text, because the helper's value carries the error as
  // well.
  struct Case {
    std::string command;
    json args;
    bool ok;
    json answer;
  };
  // The join row runs through /a/b/../c/d.txt and normalises to /a/c/d.txt. In the resolve row the
  // absolute /x replaces the working directory, so the answer does not depend on where the test is
  // started.
  const std::vector<Case> cases = {
      {"basename", {{"path", "/home/ada/notes.txt"}}, true, "notes.txt"},
      {"basename", {{"path", "/home/ada/notes.txt"}, {"ext", ".txt"}}, true, "notes"},
      {"basename", {{"path", "/home/ada/"}}, true, "ada"},
      {"basename", {{"path", "/"}}, false, "Could not get basename"},
      {"dirname", {{"path", "/home/ada/notes.txt"}}, true, "/home/ada"},
      {"dirname", {{"path", "/"}}, false, "Could not get directory name"},
      {"extname", {{"path", "archive.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "README"}}, false, "Could not get extension"},
      {"is_absolute", {{"path", "/a"}}, true, true},
      {"is_absolute", {{"path", "a/b"}}, true, false},
      {"normalize", {{"path", "/a/./b/../c/"}}, true, "/a/c"},
      {"normalize", {{"path", ""}}, true, "."},
      {"join", {{"paths", {"/a", "b/", "../c", "d.txt"}}}, true, "/a/c/d.txt"},
      {"join",
       {{"paths", "a"}},
       false,
       "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"},
      {"resolve", {{"paths", {"/x", "y", ".."}}}, true, "/x"},
      {"basename", json::object(), false,
       "invalid args `path` for command `basename`: command basename missing required key path"},
  };
  for (const auto& c : cases) {
    auto a = run("path", c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args.dump() << " -> " << a.value.dump();
    EXPECT_EQ(a.value, c.answer) << c.command << " " << c.args.dump();
  }
  // These two stay out of the table because the expected path comes from the app that SetUp built.
  EXPECT_EQ(run("path", "resolve_directory", {{"directory", "appConfig"}, {"path", "notes.db"}}).value,
            (app->handle().paths().app_config_dir / "notes.db").string());
  EXPECT_EQ(run("path", "resolve_directory", {{"directory", "nowhere"}}).error(), "unknown directory: nowhere");
}

TEST_F(CoreTest, ImagesLiveAsResourcesUntilClosed) {
  // A 3x2 PNG made here, with one transparent pixel.
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  // The fill value reads as red, green, blue, alpha: red is 0x11 and alpha 0x44.
  gdk_pixbuf_fill(pb, 0x11223344);
  // Byte 3 is the alpha of the first pixel. The others keep 0x44, which is why rgba[7], the second
  // pixel's alpha, is expected to be 0x44 below.
  gdk_pixbuf_get_pixels(pb)[3] = 0;
  gchar* png = nullptr;
  gsize png_len = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pb, &png, &png_len, "png", nullptr, nullptr));
  g_object_unref(pb);
  json bytes = json::array();
  // gchar may be signed. Without the cast a byte such as 0x89 would become a negative number,
  // which from_bytes refuses.
  for (gsize i = 0; i < png_len; ++i) bytes.push_back(static_cast<std::uint8_t>(png[i]));
  g_free(png);

  auto rid = run("image", "from_bytes", {{"bytes", bytes}});
  ASSERT_TRUE(rid.ok) << rid.error();
  EXPECT_EQ(run("image", "size", {{"rid", rid.value}}).value, (json{{"width", 3}, {"height", 2}}));
  auto rgba = run("image", "rgba", {{"rid", rid.value}}).value;
  // 3 x 2 pixels of 4 bytes make 24. The check is fatal because the lines below index into the
  // list.
  ASSERT_EQ(rgba.size(), 24u);
  EXPECT_EQ(rgba[0], 0x11);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[7], 0x44);

  // Closing gives up the rid, so both a later size and a second close must fail with the same
  // text.
  EXPECT_TRUE(run("resources", "close", {{"rid", rid.value}}).ok);
  EXPECT_EQ(run("image", "size", {{"rid", rid.value}}).error(),
            fmt::format("resource id {} is invalid", rid.value.get<int>()));
  EXPECT_EQ(run("resources", "close", {{"rid", rid.value}}).error(),
            fmt::format("resource id {} is invalid", rid.value.get<int>()));

  auto made = run("image", "new", {{"rgba", json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(run("image", "rgba", {{"rid", made.value}}).value, json::array({1, 2, 3, 4}));
  // One pixel needs 1 x 1 x 4 = 4 bytes, so three are refused.
  EXPECT_EQ(run("image", "new", {{"rgba", json::array({1, 2, 3})}, {"width", 1}, {"height", 1}}).error(),
            "3 bytes are not 1x1 RGBA pixels");
  EXPECT_EQ(run("image", "from_bytes", {{"bytes", json::array({1, 300})}}).error(),
            "invalid args `bytes` for command `from_bytes`: invalid value: integer `300`, expected u8");
  // The error text here comes from gdk-pixbuf and may vary with its release, so just the failure
  // is checked.
  EXPECT_FALSE(run("image", "from_bytes", {{"bytes", json::array({1, 2, 3})}}).ok);
  // This path was never picked, so it is refused before the file is opened. The test does not need
  // the file to exist.
  EXPECT_EQ(run("image", "from_path", {{"path", "/etc/hostname"}}).error(), "forbidden path: /etc/hostname");
}

// The pixels go out as a list of numbers: past 1024 x 1024 they are refused, the size still answers.
TEST_F(CoreTest, LargeImagesAreNotAnsweredAsPixels) {
  struct Case {
    int width, height;
    bool answered;
  };
  // 1024 x 1024 x 4 is 4194304 bytes, exactly the bound, and is still answered. One more column
  // makes 4198400 and is refused.
  for (const Case& c : {Case{1024, 1024, true}, Case{1025, 1024, false}, Case{2000, 2000, false}}) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, c.width, c.height);
    // A single colour compresses well, so the PNG passed as a number list stays small while its
    // pixels take megabytes.
    gdk_pixbuf_fill(pb, 0x336699ff);
    gchar* png = nullptr;
    gsize png_len = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pb, &png, &png_len, "png", nullptr, nullptr));
    g_object_unref(pb);
    // The vector's element type turns each gchar into a value from 0 to 255 before the list is
    // made.
    json bytes(std::vector<std::uint8_t>(png, png + png_len));
    g_free(png);
    auto rid = run("image", "from_bytes", {{"bytes", bytes}});
    ASSERT_TRUE(rid.ok) << rid.error();
    // Checked for the refused sizes too: the image is held even when its pixels are not answered.
    EXPECT_EQ(run("image", "size", {{"rid", rid.value}}).value, (json{{"width", c.width}, {"height", c.height}}));
    auto rgba = run("image", "rgba", {{"rid", rid.value}});
    if (c.answered) {
      ASSERT_TRUE(rgba.ok) << rgba.error();
      EXPECT_EQ(rgba.value.size(), std::size_t(c.width) * c.height * 4);
    } else {
      EXPECT_EQ(rgba.error(), fmt::format("the image of {}x{} pixels is too large to answer as RGBA ({} bytes, at most "
                                          "4194304)",
                                          c.width, c.height, c.width * c.height * 4));
    }
  }
}

// The start of a PNG as its header tells it: signature, IHDR of the given size and the
// opening of an IDAT chunk, which is where a reader learns the size. No pixel follows.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  // Computes the CRC-32 that PNG chunks end with, bit by bit. The term 0u - (c & 1u) is all ones
  // when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
  auto crc = [](const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG numbers are stored with the highest byte first: 12000 is written as 00 00 2e e0.
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  // The length counts the data alone, while the CRC covers type and data. That is why start is
  // taken after the length has been written.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(crc(out.data() + start, out.size() - start));
  };
  // Two 4-byte sizes and five single bytes give the 13 bytes an IHDR must have.
  std::vector<std::uint8_t> ihdr;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9c});
  return out;
}

// A picture is judged by its header before it is decoded, and by its file's size before that.
TEST_F(CoreTest, ImagesPastTheBoundsAreRefusedBeforeTheyAreDecoded) {
  // 12000 x 12000 is 144000000 pixels, far past the bound. The next case, 5001 x 5000 = 25005000,
  // is past it by a single column.
  EXPECT_EQ(run("image", "from_bytes", {{"bytes", png_header(12000, 12000)}}).error(),
            "the image of 12000x12000 pixels has more than 25000000 pixels");
  EXPECT_EQ(run("image", "from_bytes", {{"bytes", png_header(5001, 5000)}}).error(),
            "the image of 5001x5000 pixels has more than 25000000 pixels");
  // Within the bound the header passes (the reader makes do without the missing pixels).
  EXPECT_TRUE(run("image", "from_bytes", {{"bytes", png_header(100, 100)}}).ok);

  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("core-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto big = dir / "big.png";
  {
    auto header = png_header(10, 10);
    // The stream is a temporary and closes at the end of the statement, so the header is on disk
    // before the file is resized.
    std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), header.size());
  }
  // Growing the file pads it with zeros to 16777217 bytes, one past the bound, without writing
  // them out here.
  std::filesystem::resize_file(big, shell::core::kMaxImageFileBytes + 1);
  // Without this the command would stop at the forbidden path error and never reach the size
  // check.
  shell::PickedPaths::of(app->handle())->add(big);
  EXPECT_EQ(run("image", "from_path", {{"path", big.string()}}).error(),
            fmt::format("the image file of {} bytes is larger than 16 MiB", shell::core::kMaxImageFileBytes + 1));
  std::filesystem::remove_all(dir);
  // The same app must go on answering after the refusals.
  EXPECT_EQ(run("app", "version").value, "1.2.3");
}

// No window is ever opened here. Lists come back empty, queries about one window fail, and
// commands that would change a window are not handled by the group at all.
TEST_F(CoreTest, WindowCommandsWithoutAWindow) {
  EXPECT_EQ(run("window", "get_all_windows").value, json::array());
  EXPECT_EQ(run("window", "title").error(), "window not found");
  EXPECT_FALSE(run("window", "set_title", {{"value", "x"}}).handled);
  EXPECT_FALSE(run("window", "close").handled);
  EXPECT_EQ(run("webview", "get_all_webviews").value, json::array());
  // The kind of label is checked before a window is looked for, so the argument error wins over
  // "window not found".
  EXPECT_EQ(run("window", "title", {{"label", 5}}).error(),
            "invalid args `label` for command `title`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(run("webview", "webview_size", {{"label", json::array()}}).error(),
            "invalid args `label` for command `webview_size`: invalid type: sequence, expected a string");
  // A null label is treated like an absent one and gives no argument error.
  EXPECT_EQ(run("window", "title", {{"label", nullptr}}).error(), "window not found");
}

TEST(WindowQuery, AnswersAboutARealWindow) {
  // gtk_init_check reports a missing display, where gtk_init would end the whole test program.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w, "Example");
  gtk_window_set_default_size(w, 320, 200);
  gtk_widget_show_all(GTK_WIDGET(w));
  // Until the window is on the screen at its size.
  auto shown = [&] {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return gtk_widget_get_mapped(GTK_WIDGET(w)) && width == 320 && height == 200;
  };
  // Mapping and sizing arrive as events, so the main loop has to be run by hand. 2000 rounds with
  // a pause of 1 ms give the window about two seconds.
  for (int i = 0; i < 2000 && !shown(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!shown()) g_usleep(1000);
  }
  ASSERT_TRUE(shown());
  // Two stars unwrap the answer: the first the optional, the second the Result. For an expected
  // failure, the arrow goes through the optional to error().
  auto q = [&](const std::string& c, json a = json::object()) { return shell::core::window_query(w, c, a); };
  EXPECT_EQ(**q("title"), "Example");
  EXPECT_EQ(**q("is_visible"), true);
  EXPECT_EQ(**q("inner_size"), (json{{"width", 320}, {"height", 200}}));
  EXPECT_EQ(**q("scale_factor"), 1.0);
  EXPECT_EQ(**q("is_resizable"), true);
  // Taking away resizing must also turn is_maximizable false, as checked below.
  gtk_window_set_resizable(w, FALSE);
  EXPECT_EQ(**q("is_resizable"), false);
  EXPECT_EQ(**q("is_maximizable"), false);
  EXPECT_EQ(**q("is_closable"), true);
  EXPECT_EQ(**q("is_decorated"), true);
  auto monitors = **q("available_monitors");
  // Fatal, because monitors[0] is read next.
  ASSERT_GE(monitors.size(), 1u);
  EXPECT_GT(monitors[0]["size"]["width"].get<int>(), 0);
  // An integer and a fraction are both accepted as coordinates.
  EXPECT_EQ(**q("monitor_from_point", {{"x", 0}, {"y", 0.5}}), monitors[0]);
  // Wrong kinds are refused in words, never thrown out of the handler.
  EXPECT_EQ(q("monitor_from_point", {{"x", "1"}, {"y", 0}})->error(),
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64");
  EXPECT_EQ(q("monitor_from_point", {{"x", 1}, {"y", nullptr}})->error(),
            "invalid args `y` for command `monitor_from_point`: invalid type: null, expected f64");
  // The theme depends on the desktop the test runs on, so either answer passes.
  EXPECT_TRUE((**q("theme")) == "light" || (**q("theme")) == "dark");
  EXPECT_EQ(q("activity_name")->error(), "activity_name is not supported on this platform");
  // An empty optional means the command is not a query, unlike activity_name above, which is known
  // and answers an error.
  EXPECT_FALSE(q("set_title").has_value());
  // GTK keeps its own reference to a toplevel window, so it has to be destroyed explicitly.
  gtk_widget_destroy(GTK_WIDGET(w));
}

}  // namespace
