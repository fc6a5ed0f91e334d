#include "menu.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include "shell/runtime.hpp"

namespace shell::menu {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<unsigned> modifier_bit(const std::string& word) {
  // "CmdOrCtrl" and its spellings stand for Ctrl on this platform.
  static const std::pair<const char*, unsigned> table[] = {
      {"cmdorctrl", GDK_CONTROL_MASK},    {"commandorcontrol", GDK_CONTROL_MASK},
      {"cmdorcontrol", GDK_CONTROL_MASK}, {"commandorctrl", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},         {"control", GDK_CONTROL_MASK},
      {"cmd", GDK_CONTROL_MASK},          {"command", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},          {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},          {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  };
  for (auto& [name, bit] : table)
    if (word == name) return bit;
  return std::nullopt;
}

std::optional<unsigned> key_value(std::string_view word) {
  if (word.size() == 1) {
    unsigned char c = static_cast<unsigned char>(word[0]);
    if (std::isalpha(c)) return gdk_unicode_to_keyval(std::tolower(c));
    if (std::isgraph(c)) return gdk_unicode_to_keyval(c);
    return std::nullopt;
  }
  auto w = lower(word);
  static const std::pair<const char*, unsigned> table[] = {
      {"space", GDK_KEY_space},
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"tab", GDK_KEY_Tab},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},
      {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},
      {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},
      {"arrowleft", GDK_KEY_Left},
      {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},
  };
  for (auto& [name, key] : table)
    if (w == name) return key;
  if (w.size() >= 2 && w.size() <= 3 && w[0] == 'f') {
    int n = 0;
    for (char c : w.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  acc.text = std::string(text);
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == '+' && !cur.empty()) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);  // a trailing "+" is the key itself ("Ctrl++")
  if (parts.empty() || parts.back().empty()) return fail(fmt::format("invalid accelerator \"{}\": no key", text));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(lower(parts[i]));
    if (!bit) return fail(fmt::format("invalid accelerator \"{}\": unknown modifier \"{}\"", text, parts[i]));
    acc.mods |= *bit;
  }
  auto key = key_value(parts.back());
  if (!key) return fail(fmt::format("invalid accelerator \"{}\": unknown key \"{}\"", text, parts.back()));
  acc.key = *key;
  return acc;
}

// ---- items ----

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
  auto self = weak_from_this().lock();
  if (!self) return {};
  run_on_main([self, label = std::move(label)] {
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
  if (auto self = weak_from_this().lock()) {
    std::lock_guard lock(mutex_);
    widgets_.push_back(w);
    g_object_weak_ref(G_OBJECT(w), &ItemWidgets::gone, new std::weak_ptr<MenuItem>(self));
  }
  return w;
}

// ---- predefined items ----

bool offered(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::Services:
    case PredefinedKind::Hide:
    case PredefinedKind::HideOthers:
    case PredefinedKind::ShowAll:
    case PredefinedKind::BringAllToFront:
      return false;  // application-wide window management this desktop does not have
    default: return true;
  }
}

std::string default_label(PredefinedKind kind, std::string_view product) {
  auto named = [&](const char* verb) {
    return product.empty() ? std::string(verb) : fmt::format("{} {}", verb, product);
  };
  switch (kind) {
    case PredefinedKind::About: return named("About");
    case PredefinedKind::Services: return "Services";
    case PredefinedKind::Hide: return named("Hide");
    case PredefinedKind::HideOthers: return "Hide Others";
    case PredefinedKind::ShowAll: return "Show All";
    case PredefinedKind::Quit: return named("Quit");
    case PredefinedKind::Undo: return "Undo";
    case PredefinedKind::Redo: return "Redo";
    case PredefinedKind::Cut: return "Cut";
    case PredefinedKind::Copy: return "Copy";
    case PredefinedKind::Paste: return "Paste";
    case PredefinedKind::SelectAll: return "Select All";
    case PredefinedKind::Minimize: return "Minimize";
    case PredefinedKind::Maximize: return "Maximize";
    case PredefinedKind::CloseWindow: return "Close Window";
    case PredefinedKind::Fullscreen: return "Toggle Full Screen";
    case PredefinedKind::BringAllToFront: return "Bring All to Front";
  }
  return {};
}

std::optional<Accelerator> default_accelerator(PredefinedKind kind) {
  const char* text = nullptr;
  switch (kind) {
    case PredefinedKind::Quit: text = "Ctrl+Q"; break;
    case PredefinedKind::Undo: text = "Ctrl+Z"; break;
    case PredefinedKind::Redo: text = "Ctrl+Shift+Z"; break;
    case PredefinedKind::Cut: text = "Ctrl+X"; break;
    case PredefinedKind::Copy: text = "Ctrl+C"; break;
    case PredefinedKind::Paste: text = "Ctrl+V"; break;
    case PredefinedKind::SelectAll: text = "Ctrl+A"; break;
    case PredefinedKind::CloseWindow: text = "Ctrl+W"; break;
    case PredefinedKind::Fullscreen: text = "F11"; break;
    default: return std::nullopt;
  }
  auto acc = parse_accelerator(text);
  return acc ? std::optional(*acc) : std::nullopt;
}

namespace {

// Editing keys stay with the focused widget (the web view handles them itself);
// the menu only shows them. Window keys are bound.
bool binds_keys(PredefinedKind kind) {
  return kind == PredefinedKind::Quit || kind == PredefinedKind::CloseWindow || kind == PredefinedKind::Fullscreen;
}

struct PredefinedAction {
  AppHandle app;
  PredefinedItem item;
  GtkWindow* owner;  // the window the menu bar lives in; null for popups
};

GtkWindow* target_window(PredefinedAction* a) {
  if (a->owner) return a->owner;
  GList* tops = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = tops; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  g_list_free(tops);
  return found;
}

void edit(GtkWindow* window, PredefinedKind kind) {
  if (!window) return;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus) return;
  if (WEBKIT_IS_WEB_VIEW(focus)) {
    const char* command = nullptr;
    switch (kind) {
      case PredefinedKind::Undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
      case PredefinedKind::Redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
      case PredefinedKind::Cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
      case PredefinedKind::Copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
      case PredefinedKind::Paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
      case PredefinedKind::SelectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
      default: return;
    }
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
    return;
  }
  if (GTK_IS_EDITABLE(focus)) {
    auto* e = GTK_EDITABLE(focus);
    switch (kind) {
      case PredefinedKind::Cut: gtk_editable_cut_clipboard(e); break;
      case PredefinedKind::Copy: gtk_editable_copy_clipboard(e); break;
      case PredefinedKind::Paste: gtk_editable_paste_clipboard(e); break;
      case PredefinedKind::SelectAll: gtk_editable_select_region(e, 0, -1); break;
      default: break;
    }
  }
}

void show_about(PredefinedAction* a, GtkWindow* window) {
  auto meta = a->item.about.value_or(AboutMetadata{});
  const auto& config = a->app.context().config;
  auto name = meta.name.value_or(config.product_name);
  auto version = meta.version.value_or(config.version);
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
  if (!version.empty()) gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
  if (meta.comments) gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(dialog), meta.comments->c_str());
  if (meta.website) gtk_about_dialog_set_website(GTK_ABOUT_DIALOG(dialog), meta.website->c_str());
  if (meta.copyright) gtk_about_dialog_set_copyright(GTK_ABOUT_DIALOG(dialog), meta.copyright->c_str());
  if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), window);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void run_predefined(PredefinedAction* a);

void on_predefined(GtkMenuItem*, gpointer data) {
  run_guarded([&] { run_predefined(static_cast<PredefinedAction*>(data)); }, std::nullopt, "menu item");
}

void run_predefined(PredefinedAction* a) {
  GtkWindow* window = target_window(a);
  switch (a->item.kind) {
    case PredefinedKind::About: show_about(a, window); break;
    case PredefinedKind::Quit: gtk_main_quit(); break;
    case PredefinedKind::Minimize:
      if (window) gtk_window_iconify(window);
      break;
    case PredefinedKind::Maximize:
      if (window) {
        if (gtk_window_is_maximized(window))
          gtk_window_unmaximize(window);
        else
          gtk_window_maximize(window);
      }
      break;
    case PredefinedKind::CloseWindow:
      if (window) gtk_window_close(window);
      break;
    case PredefinedKind::Fullscreen:
      if (window) {
        auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
        if (full)
          gtk_window_unfullscreen(window);
        else
          gtk_window_fullscreen(window);
      }
      break;
    default: edit(window, a->item.kind); break;
  }
}

void free_predefined(gpointer data, GClosure*) { delete static_cast<PredefinedAction*>(data); }

GtkWidget* realize_predefined(AppHandle app, const PredefinedItem& item, GtkAccelGroup* accel, GtkWindow* owner) {
  auto label = item.label.value_or(default_label(item.kind, app ? app.context().config.product_name : ""));
  GtkWidget* w = gtk_menu_item_new_with_label(label.c_str());
  if (auto acc = default_accelerator(item.kind)) {
    auto* child = gtk_bin_get_child(GTK_BIN(w));
    if (accel && binds_keys(item.kind))
      gtk_widget_add_accelerator(w, "activate", accel, acc->key, static_cast<GdkModifierType>(acc->mods),
                                 GTK_ACCEL_VISIBLE);
    else if (GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), acc->key, static_cast<GdkModifierType>(acc->mods));
  }
  g_signal_connect_data(w, "activate", G_CALLBACK(on_predefined), new PredefinedAction{app, item, owner},
                        free_predefined, GConnectFlags(0));
  return w;
}

bool is_separator(const Entry& e) { return std::holds_alternative<Separator>(e); }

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
  GtkWidget* pending_separator = nullptr;
  for (const auto& e : entries) {
    if (is_separator(e)) {
      if (!last_was_separator) {
        pending_separator = gtk_separator_menu_item_new();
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
  std::vector<Listener> copy;
  {
    std::lock_guard lock(st->mutex);
    copy = st->listeners;
  }
  for (auto& l : copy) l(app, item_id);
}

}  // namespace shell::menu
