#pragma once
// The menu's predefined items (edit keys, window keys, about, quit): how one is made in GTK.
#include <gtk/gtk.h>

#include "menu.hpp"

namespace shell::menu {

GtkWidget* realize_predefined(AppHandle app, const PredefinedItem& item, GtkAccelGroup* accel, GtkWindow* owner);

}  // namespace shell::menu
