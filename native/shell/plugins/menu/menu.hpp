#pragma once
// Menus of the shell: the application menu bar of every window and the menus
// that other layers (the tray) show. Items are plain data until realised into
// GTK widgets on the UI thread; an item keeps track of its widgets so that a
// relabel reaches every place it is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/accelerator.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace shell::menu {

using shell::Accelerator;

class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  // Fails on an empty id or an accelerator that does not parse.
  static Result<std::shared_ptr<MenuItem>> make(std::string id, std::string label, bool enabled,
                                                std::optional<std::string> accelerator = std::nullopt);
  ~MenuItem();

  const std::string& id() const { return id_; }
  std::string label() const;
  bool enabled() const;
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }

  // From any thread; the widgets change on the UI thread.
  Status set_label(std::string label);
  Status set_enabled(bool enabled);

  // UI thread: a new widget for this item (one per menu it is realised in).
  GtkWidget* realize(AppHandle app, GtkAccelGroup* accel);

 private:
  MenuItem() = default;
  std::string id_;
  std::optional<Accelerator> accelerator_;
  mutable std::mutex mutex_;
  std::string label_;
  bool enabled_ = true;
  std::vector<GtkWidget*> widgets_;  // weak: cleared when a widget goes away
  friend struct ItemWidgets;
};

struct Separator {};

enum class PredefinedKind {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  CloseWindow,
  Fullscreen,
  BringAllToFront,
};

struct AboutMetadata {
  std::optional<std::string> name, version, comments, website, copyright;
};

// An item whose label, action and keys are the menu layer's own.
struct PredefinedItem {
  PredefinedKind kind;
  std::optional<std::string> label;  // replaces the layer's label
  std::optional<AboutMetadata> about;
};
// Whether this platform offers the kind at all; kinds it does not offer are left out.
bool offered(PredefinedKind kind);
std::string default_label(PredefinedKind kind, std::string_view product_name);
std::optional<Accelerator> default_accelerator(PredefinedKind kind);

struct Submenu;
using Entry = std::variant<std::shared_ptr<MenuItem>, Separator, PredefinedItem, std::shared_ptr<Submenu>>;

struct Submenu {
  std::string label;
  bool enabled = true;
  std::vector<Entry> entries;
  static Result<std::shared_ptr<Submenu>> make(std::string label, bool enabled, std::vector<Entry> entries);
};

struct Menu {
  std::vector<Entry> entries;
  static Result<std::shared_ptr<Menu>> make(std::vector<Entry> entries);
};

// UI thread. A menu bar (top level of `menu` as its submenus) or a popup menu.
GtkWidget* realize_menu_bar(AppHandle app, const Menu& menu, GtkAccelGroup* accel);
GtkWidget* realize_popup(AppHandle app, const Menu& menu);

// UI thread. Puts the menu bar at the top of every window; replaces an earlier one.
Status set_app_menu(AppHandle app, std::shared_ptr<Menu> menu);
std::shared_ptr<Menu> app_menu(const AppHandle& app);

// Every activated item goes to the program's menu handler and to each listener added here.
using Listener = std::function<void(AppHandle&, const std::string& item_id)>;
void add_listener(const AppHandle& app, Listener listener);
void dispatch(AppHandle app, const std::string& item_id);

}  // namespace shell::menu
