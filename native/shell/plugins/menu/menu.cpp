/*
 * Turns a tree of menu entries into GTK widgets and carries each activation of an id-bearing item
 * back to the application. A menu bar, a popup and each submenu are filled by the same recursive
 * routine, which asks every item for a new widget, so one item can be on screen in several places.
 * Each item keeps a list of its live widgets under its mutex; label and state changes are stored
 * at once and reach those widgets later on the UI thread. The listeners and the current menu sit
 * in per-app state behind a second mutex.
 */
#include "menu.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include "predefined_items.hpp"
#include "shell/runtime.hpp"

namespace shell::menu {

// Reaches the private widget list for GObject's C-style weak notification. `where` is already
// being disposed, so its address is only compared, never used as a widget. The heap-allocated
// weak_ptr belongs to this one notification and is deleted here whether or not the item still
// lives.
struct ItemWidgets {
  static void gone(gpointer data, GObject* where) {
    auto* weak = static_cast<std::weak_ptr<MenuItem>*>(data);
    if (auto item = weak->lock()) {
      std::lock_guard lock(item->mutex_);
      std::erase(item->widgets_, reinterpret_cast<GtkWidget*>(where));
    }
    delete weak;
  }
};

namespace {

// Owned by the signal connection, not by the item: free_activation deletes it when GTK drops the
// closure, so the widget can still dispatch after the MenuItem itself is gone.
struct Activation {
  AppHandle app;
  std::string id;
};

// GTK calls these from C: an exception must end here, logged, or it ends the program.
void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Activation*>(data);
  run_guarded([&] { dispatch(a->app, a->id); }, std::nullopt, "menu item");
}

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

}  // namespace

Result<std::shared_ptr<MenuItem>> MenuItem::make(std::string id, std::string label, bool enabled,
                                                 std::optional<std::string> accelerator) {
  if (id.empty()) return fail("a menu item needs an id");
  // The constructor is private, which rules out make_shared. The item must still be owned by a
  // shared_ptr, since set_label, set_enabled and realize rely on weak_from_this.
  std::shared_ptr<MenuItem> item(new MenuItem());
  item->id_ = std::move(id);
  item->label_ = std::move(label);
  item->enabled_ = enabled;
  if (accelerator) {
    auto acc = parse_accelerator(*accelerator);
    if (!acc) return std::unexpected(acc.error());
    item->accelerator_ = *acc;
  }
  return item;
}

MenuItem::~MenuItem() = default;

std::string MenuItem::label() const {
  std::lock_guard lock(mutex_);
  return label_;
}

bool MenuItem::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

Status MenuItem::set_label(std::string label) {
  {
    std::lock_guard lock(mutex_);
    label_ = label;
  }
  // The strong reference travels with the queued work, so the item outlives its last outside owner
  // until the UI thread has run it.
  auto self = weak_from_this().lock();
  if (!self) return {};
  run_on_main([self, label = std::move(label)] {
    // The list is read here, not when set_label was called, so a widget realised in between gets
    // the new text too. GTK is called on a copy, outside the lock, because ItemWidgets::gone takes
    // the same non-recursive mutex.
    std::vector<GtkWidget*> widgets;
    {
      std::lock_guard lock(self->mutex_);
      widgets = self->widgets_;
    }
    for (auto* w : widgets) gtk_menu_item_set_label(GTK_MENU_ITEM(w), label.c_str());
  });
  return {};
}

Status MenuItem::set_enabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  auto self = weak_from_this().lock();
  if (!self) return {};
  run_on_main([self, enabled] {
    std::vector<GtkWidget*> widgets;
    {
      std::lock_guard lock(self->mutex_);
      widgets = self->widgets_;
    }
    for (auto* w : widgets) gtk_widget_set_sensitive(w, enabled);
  });
  return {};
}

GtkWidget* MenuItem::realize(AppHandle app, GtkAccelGroup* accel) {
  std::string label;
  bool enabled;
  {
    std::lock_guard lock(mutex_);
    label = label_;
    enabled = enabled_;
  }
  GtkWidget* w = gtk_menu_item_new_with_label(label.c_str());
  gtk_widget_set_sensitive(w, enabled);
  // With an accelerator group the keys are bound and shown; without one, as in a popup, they are
  // only drawn beside the label. id_ and accelerator_ are set in make and not changed after, so
  // they need no lock.
  if (accelerator_) {
    auto* child = gtk_bin_get_child(GTK_BIN(w));
    if (accel) {
      gtk_widget_add_accelerator(w, "activate", accel, accelerator_->key,
                                 static_cast<GdkModifierType>(accelerator_->mods), GTK_ACCEL_VISIBLE);
    } else if (GTK_IS_ACCEL_LABEL(child)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), accelerator_->key,
                                static_cast<GdkModifierType>(accelerator_->mods));
    }
  }
  g_signal_connect_data(w, "activate", G_CALLBACK(on_activate), new Activation{app, id_}, free_activation,
                        GConnectFlags(0));
  // Registers the widget for later updates. The weak reference must accompany the push: it is what
  // takes the pointer out of widgets_ again when the widget is destroyed.
  if (auto self = weak_from_this().lock()) {
    std::lock_guard lock(mutex_);
    widgets_.push_back(w);
    g_object_weak_ref(G_OBJECT(w), &ItemWidgets::gone, new std::weak_ptr<MenuItem>(self));
  }
  return w;
}

namespace {

bool is_separator(const Entry& e) { return std::holds_alternative<Separator>(e); }

// Declared early because fill and realize_submenu call each other, one level of nesting per round.
void fill(AppHandle app, GtkMenuShell* shell, const std::vector<Entry>& entries, GtkAccelGroup* accel,
          GtkWindow* owner);

GtkWidget* realize_submenu(AppHandle app, const Submenu& sub, GtkAccelGroup* accel, GtkWindow* owner) {
  GtkWidget* item = gtk_menu_item_new_with_label(sub.label.c_str());
  gtk_widget_set_sensitive(item, sub.enabled);
  GtkWidget* menu = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  fill(app, GTK_MENU_SHELL(menu), sub.entries, accel, owner);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  return item;
}

void fill(AppHandle app, GtkMenuShell* shell, const std::vector<Entry>& entries, GtkAccelGroup* accel,
          GtkWindow* owner) {
  // Entries this platform does not offer are left out, and with them the
  // separators that would then stand next to each other or at an end.
  bool last_was_separator = true;
  // A separator waits here until a real entry follows it. For About, Separator, Services,
  // Separator, Quit: the first separator is held, Services is not offered, the second finds
  // last_was_separator still true and is skipped, and Quit brings in the held one, giving About,
  // -, Quit. Starting the flag at true drops a leading separator.
  GtkWidget* pending_separator = nullptr;
  for (const auto& e : entries) {
    if (is_separator(e)) {
      if (!last_was_separator) {
        pending_separator = gtk_separator_menu_item_new();
        // Sinking the floating reference gives this function a real one, so a trailing separator
        // can be released by a plain unref. Once appended, the shell holds its own.
        g_object_ref_sink(pending_separator);
        last_was_separator = true;
      }
      continue;
    }
    GtkWidget* w = nullptr;
    if (auto* item = std::get_if<std::shared_ptr<MenuItem>>(&e)) {
      w = (*item)->realize(app, accel);
    } else if (auto* pre = std::get_if<PredefinedItem>(&e)) {
      if (!offered(pre->kind)) continue;
      w = realize_predefined(app, *pre, accel, owner);
    } else if (auto* sub = std::get_if<std::shared_ptr<Submenu>>(&e)) {
      w = realize_submenu(app, **sub, accel, owner);
    }
    if (!w) continue;
    if (pending_separator) {
      gtk_menu_shell_append(shell, pending_separator);
      g_object_unref(pending_separator);
      pending_separator = nullptr;
    }
    gtk_menu_shell_append(shell, w);
    last_was_separator = false;
  }
  if (pending_separator) g_object_unref(pending_separator);  // a trailing one is dropped
}

// Kept in the app's managed state: each app its own menu and listeners.
struct MenuState {
  std::mutex mutex;
  std::vector<Listener> listeners;
  std::shared_ptr<Menu> app_menu;
};

std::shared_ptr<MenuState> menu_state(const AppHandle& app) { return app ? app.state_or_make<MenuState>() : nullptr; }

constexpr const char* kMenuBarKey = "shell-app-menu-bar";
constexpr const char* kAccelKey = "shell-app-menu-accel";

}  // namespace

Result<std::shared_ptr<Submenu>> Submenu::make(std::string label, bool enabled, std::vector<Entry> entries) {
  auto sub = std::make_shared<Submenu>();
  sub->label = std::move(label);
  sub->enabled = enabled;
  sub->entries = std::move(entries);
  return sub;
}

Result<std::shared_ptr<Menu>> Menu::make(std::vector<Entry> entries) {
  auto menu = std::make_shared<Menu>();
  menu->entries = std::move(entries);
  return menu;
}

GtkWidget* realize_menu_bar(AppHandle app, const Menu& menu, GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill(app, GTK_MENU_SHELL(bar), menu.entries, accel, nullptr);
  return bar;
}

GtkWidget* realize_popup(AppHandle app, const Menu& menu) {
  GtkWidget* popup = gtk_menu_new();
  fill(app, GTK_MENU_SHELL(popup), menu.entries, nullptr, nullptr);
  gtk_widget_show_all(popup);
  return popup;
}

Status set_app_menu(AppHandle app, std::shared_ptr<Menu> menu) {
  if (!on_main_thread()) return fail("the application menu can only be set on the UI thread");
  if (!menu) return fail("no menu");
  // A window takes part only if its direct child is a box, as the bar is packed into that box.
  for (auto& window : app.windows()) {
    GtkWindow* gw = window->gtk_window();
    if (!gw) continue;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(gw));
    if (!box || !GTK_IS_BOX(box)) continue;
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(gw), kMenuBarKey))) gtk_widget_destroy(old);
    if (auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(gw), kAccelKey)))
      gtk_window_remove_accel_group(gw, old);
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(gw, accel);
    // The window's data owns the group's creation reference; storing a new group under the key
    // releases the former one. The bar below is stored without a destroy function, because the box
    // owns it.
    g_object_set_data_full(G_OBJECT(gw), kAccelKey, accel, g_object_unref);
    GtkWidget* bar = gtk_menu_bar_new();
    fill(app, GTK_MENU_SHELL(bar), menu->entries, accel, gw);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(gw), kMenuBarKey, bar);
  }
  if (auto st = menu_state(app)) {
    std::lock_guard lock(st->mutex);
    st->app_menu = std::move(menu);
  }
  return {};
}

std::shared_ptr<Menu> app_menu(const AppHandle& app) {
  auto st = menu_state(app);
  if (!st) return nullptr;
  std::lock_guard lock(st->mutex);
  return st->app_menu;
}

void add_listener(const AppHandle& app, Listener listener) {
  auto st = menu_state(app);
  if (!st) return;
  std::lock_guard lock(st->mutex);
  st->listeners.push_back(std::move(listener));
}

void dispatch(AppHandle app, const std::string& item_id) {
  if (app) app.dispatch_menu_event(item_id);
  auto st = menu_state(app);
  if (!st) return;
  // Listeners run on a copy with the mutex free, so one may call add_listener without deadlock;
  // the newcomer first hears the next event. An exception leaves the loop and is caught in
  // on_activate when GTK started the call.
  std::vector<Listener> copy;
  {
    std::lock_guard lock(st->mutex);
    copy = st->listeners;
  }
  for (auto& l : copy) l(app, item_id);
}

}  // namespace shell::menu
