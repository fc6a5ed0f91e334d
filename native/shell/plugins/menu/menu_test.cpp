/*
 * Checks the menu layer against real GTK widgets on a private display: which entries appear, which
 * keys are bound and shown, how activations reach listeners, and how a relabel from another thread
 * arrives. The fixture builds an app for each test and adds a first listener that records item ids
 * in a shared, locked list. Activations are dispatched synchronously and can be checked at once,
 * while label changes made on another thread need the main context to be iterated before the
 * widgets show them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <gtk/gtk.h>
#include <atomic>

#include <chrono>
#include <mutex>
#include <thread>

#include "menu.hpp"
#include "private_display.hpp"
#include "shell/runtime.hpp"

using namespace shell::menu;

TEST(MenuItemTest, NeedsAnIdAndAnAcceleratorThatParses) {
  // The id is valid here, so only the accelerator can be the reason for failure; the next line
  // leaves the accelerator out to single out the empty id.
  EXPECT_FALSE(MenuItem::make("x", "X", true, "Ctrl+Nope")) << "a bad accelerator fails the constructor";
  EXPECT_FALSE(MenuItem::make("", "X", true)) << "an item needs an id";
}

namespace {

// Reads the direct children only, with "-" for a separator, so a whole menu level compares against
// one list of strings. The GList is the caller's to free; the widgets in it are not.
std::vector<std::string> labels(GtkWidget* shell) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(l->data))
      out.push_back("-");
    else
      out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
  }
  g_list_free(children);
  return out;
}

// Counts separators too: in Talk, -, Toggle Listening the last item has index 2. An index past the
// end gives null.
GtkWidget* child_at(GtkWidget* shell, std::size_t i) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  auto* w = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(i)));
  g_list_free(children);
  return w;
}

struct Seen {
  std::mutex mutex;
  std::vector<std::string> ids;
};

class Gtk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display has to be up before GTK is initialised, as GTK connects to it there. Without one
    // the test is skipped rather than failed.
    if (!test_display::start_private_display() || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "needs DISPLAY and Xvfb";
    shell::set_main_thread();
    shell::Context context;
    context.config.identifier = "org.example.menu-test";
    auto built = shell::Builder().build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    owner = std::make_unique<shell::App>(std::move(*built));
    app = owner->handle();
    // The listener holds its own shared_ptr to the record, so it stays valid however long the app
    // keeps the listener.
    add_listener(app, [seen = seen](shell::AppHandle&, const std::string& id) {
      std::lock_guard lock(seen->mutex);
      seen->ids.push_back(id);
    });
  }
  std::unique_ptr<shell::App> owner;
  shell::AppHandle app;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  // Runs the main loop in non-blocking steps until the condition holds or five seconds pass. It
  // reports nothing on timeout, so the expectation after a call is what fails.
  static void spin_until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  }
};

// No label and no metadata, so the layer's defaults are what gets tested.
PredefinedItem pre(PredefinedKind k) { return {k, std::nullopt, std::nullopt}; }

}  // namespace

TEST_F(Gtk, MenuBarLeavesOutWhatThisDesktopLacksAndBindsItemKeys) {
  auto talk = *MenuItem::make("nav_talk", "Talk", true, "CmdOrCtrl+1");
  auto listen = *MenuItem::make("menu_listen", "Toggle Listening", true, "Alt+Space");
  auto example = *Submenu::make(
      "Example", true,
      {pre(PredefinedKind::About), Separator{}, pre(PredefinedKind::Services), Separator{}, pre(PredefinedKind::Hide),
       pre(PredefinedKind::HideOthers), pre(PredefinedKind::ShowAll), Separator{}, pre(PredefinedKind::Quit)});
  auto nav = *Submenu::make("Navigate", true, {talk, Separator{}, listen});
  auto window = *Submenu::make("Window", true,
                               {pre(PredefinedKind::Minimize), pre(PredefinedKind::Maximize), Separator{},
                                pre(PredefinedKind::BringAllToFront)});
  auto menu = *Menu::make({example, nav, window});

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(win), accel);
  GtkWidget* bar = realize_menu_bar(app, *menu, accel);
  gtk_container_add(GTK_CONTAINER(win), bar);
  gtk_widget_show_all(win);
  spin_until([&] { return gtk_widget_get_mapped(win); });  // keys act only on shown menus

  EXPECT_EQ(labels(bar), (std::vector<std::string>{"Example", "Navigate", "Window"}));
  auto sub = [&](std::size_t i) { return gtk_menu_item_get_submenu(GTK_MENU_ITEM(child_at(bar, i))); };
  // The five kinds not offered vanish and three separators shrink to one. The fixture sets no
  // product name, so the labels are the bare verbs.
  EXPECT_EQ(labels(sub(0)), (std::vector<std::string>{"About", "-", "Quit"}));
  EXPECT_EQ(labels(sub(1)), (std::vector<std::string>{"Talk", "-", "Toggle Listening"}));
  // BringAllToFront is not offered, which leaves its separator trailing, and a trailing one is
  // dropped.
  EXPECT_EQ(labels(sub(2)), (std::vector<std::string>{"Minimize", "Maximize"}));

  // "Toggle Listening" shows Alt+Space, the global shortcut's keys: its label's accelerator.
  GtkWidget* item = child_at(sub(1), 2);
  ASSERT_TRUE(GTK_IS_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))));
  GtkAccelKey* shown = nullptr;
  // The group is searched for the entry whose closure belongs to this item, which proves the keys
  // are bound in the group and not merely drawn on the label.
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* l = closures; l && !shown; l = l->next)
    shown = gtk_accel_group_find(
        accel, [](GtkAccelKey*, GClosure* c, gpointer want) -> gboolean { return c == want; }, l->data);
  g_list_free(closures);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->accel_key, static_cast<guint>(GDK_KEY_space));
  EXPECT_EQ(shown->accel_mods, GDK_MOD1_MASK);
  EXPECT_TRUE(shown->accel_flags & GTK_ACCEL_VISIBLE);

  // One item is activated by its keys through the window, the other directly through its widget;
  // both must arrive, in this order. CmdOrCtrl+1 is expected to answer to Control here.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(win), GDK_KEY_1, GDK_CONTROL_MASK));
  gtk_menu_item_activate(GTK_MENU_ITEM(child_at(sub(1), 2)));
  {
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->ids, (std::vector<std::string>{"nav_talk", "menu_listen"}));
  }
  gtk_widget_destroy(win);
  g_object_unref(accel);
}

// GTK calls the item's handler from C: a listener that throws is logged there and the menu works on.
TEST_F(Gtk, AListenerThatThrowsLeavesTheMenuWorking) {
  auto item = *MenuItem::make("throws", "Throws", true);
  auto menu = *Menu::make({item});
  GtkWidget* popup = g_object_ref_sink(realize_popup(app, *menu));
  auto thrown = std::make_shared<std::atomic<int>>(0);
  // fetch_add returns the old count, so only the first activation throws and the second still
  // raises the count to 2. The recording listener was added earlier in SetUp, so it notes the id
  // both times before this one runs.
  add_listener(app, [thrown](shell::AppHandle&, const std::string& id) {
    if (id == "throws" && thrown->fetch_add(1) == 0) throw std::runtime_error("listener failed");
  });
  gtk_menu_item_activate(GTK_MENU_ITEM(child_at(popup, 0)));
  gtk_menu_item_activate(GTK_MENU_ITEM(child_at(popup, 0)));
  EXPECT_EQ(thrown->load(), 2);
  {
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->ids, (std::vector<std::string>{"throws", "throws"}));
  }
  gtk_widget_destroy(popup);
  g_object_unref(popup);
}

TEST_F(Gtk, RelabelFromAnotherThreadReachesEveryWidgetOfTheItem) {
  auto listen = *MenuItem::make("listen", "Start Listening", true);
  auto menu = *Menu::make({listen});
  // The test holds its own reference to each popup, which keeps the pointer valid between
  // gtk_widget_destroy and the final unref.
  GtkWidget* a = g_object_ref_sink(realize_popup(app, *menu));
  GtkWidget* b = g_object_ref_sink(realize_popup(app, *menu));
  std::thread([&] { (void)listen->set_label("Stop Listening"); }).join();
  // The stored label changes inside set_label, so it is visible right after the join; the two
  // widgets follow only once the loop below has run the queued update.
  EXPECT_EQ(listen->label(), "Stop Listening");
  spin_until([&] { return labels(a)[0] == "Stop Listening" && labels(b)[0] == "Stop Listening"; });
  EXPECT_EQ(labels(a)[0], "Stop Listening");
  EXPECT_EQ(labels(b)[0], "Stop Listening");

  gtk_widget_destroy(a);
  g_object_unref(a);
  std::thread([&] { (void)listen->set_label("Start Listening"); }).join();  // one widget gone: no harm
  spin_until([&] { return labels(b)[0] == "Start Listening"; });
  EXPECT_EQ(labels(b)[0], "Start Listening");
  gtk_widget_destroy(b);
  g_object_unref(b);
}
