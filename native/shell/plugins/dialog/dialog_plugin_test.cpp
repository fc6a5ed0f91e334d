/*
 * Tests the dialog plugin at three levels: the options parser alone, the "open" command with a
 * scripted chooser, and the real GTK chooser driven from code. The first two need no user
 * interaction and check exact error texts and answer shapes. The GTK test pumps the main loop by
 * hand, since the chooser reports through a signal, and is skipped where no display can be opened.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>

#include "dialog_plugin.hpp"
#include "plugin_test_util.hpp"
#include "shell/picked_paths.hpp"

using shell::json;
namespace dlg = shell::dialog;

namespace {

TEST(DialogOptions, ReadsTheOptionsRecord) {
  // Wraps the record the way a call carries it, under the "options" key, so the parser's outer
  // lookup is tested too.
  auto read = [](json options) {
    const json args{{"options", std::move(options)}};
    plugin_args::Reader reader(args, "open");
    return dlg::read_open_options(reader);
  };
  auto o =
      read({{"title", "Attach"}, {"multiple", true}, {"filters", {{{"name", "Text"}, {"extensions", {"txt", "md"}}}}}});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->title, "Attach");
  EXPECT_TRUE(o->multiple);
  EXPECT_FALSE(o->directory);
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
  // Null for the whole record, or for single fields, counts as absent and not as a type error.
  EXPECT_TRUE(read(nullptr));
  EXPECT_TRUE(read({{"title", nullptr}, {"filters", nullptr}}));
  // A failure names the field it met.
  const std::pair<json, const char*> refused[] = {
      {{{"multiple", "yes"}},
       "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {{{"title", 7}}, "invalid args `title` for command `open`: invalid type: integer `7`, expected a string"},
      {{{"filters", "txt"}},
       "invalid args `filters` for command `open`: invalid type: string \"txt\", expected a sequence"},
      {{{"filters", {1}}},
       "invalid args `filters` for command `open`: invalid type: integer `1`, expected struct DialogFilter"},
      {{{"filters", {{{"extensions", "txt"}}}}},
       "invalid args `extensions` for command `open`: invalid type: string \"txt\", expected a sequence"},
      {{{"filters", {{{"extensions", {"txt", 2}}}}}},
       "invalid args `extensions` for command `open`: invalid type: integer `2`, expected a string"},
  };
  // Inner failures name the innermost field: a bad extension inside a filter is reported as
  // `extensions`, not `filters`.
  for (const auto& [options, text] : refused) EXPECT_EQ(read(options).error(), text) << options.dump();
}

TEST(DialogPlugin, AnswerShapesFollowTheOptions) {
  // The scripted chooser captures this by reference, so setting it before a call decides what that
  // call's "user" picks.
  std::optional<std::vector<std::string>> next;
  dlg::DialogPlugin plugin([&](shell::AppHandle&, const dlg::OpenOptions&, auto done) { done(next); });
  auto owner = plugin_test::make_app("org.example.dialog-test");
  ASSERT_TRUE(owner);
  auto app = owner->handle();

  next = std::nullopt;  // cancelled
  // A cancelled dialog is a successful answer of null, not a rejection.
  EXPECT_EQ(plugin_test::call(plugin, "open", {{"options", json::object()}}, app).value, nullptr);
  next = std::vector<std::string>{"/tmp/a.txt"};
  // Without multiple the page gets a bare string, the first path, instead of a list of one.
  EXPECT_EQ(plugin_test::call(plugin, "open", {{"options", json::object()}}, app).value, "/tmp/a.txt");
  next = std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"};
  EXPECT_EQ(plugin_test::call(plugin, "open", {{"options", {{"multiple", true}}}}, app).value,
            json::array({"/tmp/a.txt", "/tmp/b.txt"}));
  // Answering also puts the paths on the app's list, and nothing that was not picked gets there.
  EXPECT_TRUE(shell::PickedPaths::of(app)->contains("/tmp/b.txt"));
  EXPECT_FALSE(shell::PickedPaths::of(app)->contains("/tmp/c.txt"));
  EXPECT_EQ(plugin_test::call(plugin, "open", {{"options", 3}}, app).error(),
            "invalid args `options` for command `open`: invalid type: integer `3`, expected struct OpenDialogOptions");
  // An unknown command is reported as not handled, which differs from a handled call that fails.
  EXPECT_FALSE(plugin_test::call(plugin, "save", json::object()).handled);
}

// The real chooser: shown on the UI thread, answered as a user would, read back.
TEST(DialogGtk, ChooserReportsThePickedFile) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  // The process id keeps test runs going on at the same time from sharing a file.
  auto file = std::filesystem::temp_directory_path() / ("dialog-test-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << "x";
  // The outer optional tells whether the callback has run at all, the inner one whether the user
  // picked something or cancelled.
  std::optional<std::optional<std::vector<std::string>>> answer;
  // An empty handle has no window to look up, so the chooser opens without a parent and is not
  // modal.
  shell::AppHandle none;
  dlg::gtk_chooser(none, "main", {.title = "Attach a file"}, [&](auto picked) { answer = picked; });

  GtkWidget* chooser = nullptr;
  // Polls with a bound: up to 2000 rounds with a 1 ms sleep, so at least two seconds pass before
  // the test gives up on a dialog that never shows.
  for (int i = 0; i < 2000 && !chooser; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    // The native chooser does not hand out its dialog widget, so it is looked for among the
    // visible toplevel windows. The list is ours to free, but the widgets in it are not.
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        chooser = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (!chooser) g_usleep(1000);
  }
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Attach a file");
  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), file.c_str()));
  // The chooser selects once it has read the folder: accepting before that answers nothing.
  auto selected = [&] {
    // Returns a newly allocated string, or null while nothing is selected, hence the null check
    // before comparing.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool same = name && file == name;
    g_free(name);
    return same;
  };
  for (int i = 0; i < 2000 && !selected(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!selected()) g_usleep(1000);
  }
  ASSERT_TRUE(selected());
  // Stands in for the user pressing the open button; the answer then arrives through on_response
  // while the loop below runs.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  for (int i = 0; i < 2000 && !answer; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!answer) g_usleep(1000);
  }
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, std::vector<std::string>{file.string()});
  std::filesystem::remove(file);
}

}  // namespace
