/*
 * Supplies the built-in menu items: which kinds exist on this desktop, their default labels and
 * keys, and what each does when activated. Realising one attaches a heap-allocated action record
 * to the widget's signal; on activation the target window is chosen first, then the kind decides
 * between a window operation, the about dialog, quitting or an editing command for the focused
 * widget. These items act directly and do not pass through the menu's dispatch, so listeners hear
 * nothing of them.
 */
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "menu.hpp"
#include "predefined_items.hpp"
#include "shell/runtime.hpp"

namespace shell::menu {

// fill asks this before realising an entry, so a false here also removes any separator left
// without a neighbour. A new kind counts as offered unless it is listed.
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
  // Adds the product name when there is one: "Quit" with product "Example" gives "Quit Example",
  // and with an empty product just "Quit".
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
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a label.
  return {};
}

// Gives the keys to display for a kind; whether they are also bound is decided by binds_keys.
// Kinds without a case have no keys, and a text that does not parse counts as none.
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
  // If Ctrl+C were bound to the window as well, the menu could take the key before the focused
  // widget saw it.
  return kind == PredefinedKind::Quit || kind == PredefinedKind::CloseWindow || kind == PredefinedKind::Fullscreen;
}

// Owned by the signal connection and deleted by free_predefined when the closure goes. It holds
// its own copy of the item, so the Menu it came from may be released earlier.
struct PredefinedAction {
  AppHandle app;
  PredefinedItem item;
  GtkWindow* owner;  // the window the menu bar lives in; null for popups
};

// Falls back to the active toplevel when the item has no owner. The result is null when no window
// of the program is active, and each action has to cope with that. Only the list is freed; the
// windows are not ours.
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
  // A web view takes editing commands by name. Kinds that are not editing commands return before
  // the call, so the command is never null there.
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
  // Text fields offer the clipboard operations and selection through GtkEditable, which has no
  // undo or redo, so those two do nothing here. An end position of -1 selects up to the end of the
  // text.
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
  // Each of name and version comes from the item's metadata if given, else from the app's config.
  // The other fields have no fallback and stay unset.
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
  // Runs a nested main loop, so other events are still handled while this call waits for the
  // dialog to be answered; the dialog must then be destroyed by hand.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void run_predefined(PredefinedAction* a);

void on_predefined(GtkMenuItem*, gpointer data) {
  // The caller is GTK's C code, so an exception from any action has to stop here.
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
        // Toggles: a second activation restores the window. Fullscreen below works the same way.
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
        // The GdkWindow is null until the window is realised; that case counts as not fullscreen.
        auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
        if (full)
          gtk_window_unfullscreen(window);
        else
          gtk_window_fullscreen(window);
      }
      break;
    // The editing kinds share this path. Any other kind that got here would fall through edit
    // without effect.
    default: edit(window, a->item.kind); break;
  }
}

void free_predefined(gpointer data, GClosure*) { delete static_cast<PredefinedAction*>(data); }

}  // namespace

GtkWidget* realize_predefined(AppHandle app, const PredefinedItem& item, GtkAccelGroup* accel, GtkWindow* owner) {
  // An app handle that is empty gives an empty product name and so a bare verb. A label set on the
  // item replaces the default as a whole, product name included.
  auto label = item.label.value_or(default_label(item.kind, app ? app.context().config.product_name : ""));
  GtkWidget* w = gtk_menu_item_new_with_label(label.c_str());
  if (auto acc = default_accelerator(item.kind)) {
    auto* child = gtk_bin_get_child(GTK_BIN(w));
    // Keys are bound only for window kinds with a group at hand. Otherwise they are just drawn:
    // Copy in a menu bar shows Ctrl+C, and Quit in a popup shows Ctrl+Q, but neither reacts
    // through the menu.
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

}  // namespace shell::menu
