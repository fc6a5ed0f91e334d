#include "setup.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

#include "clipboard.hpp"
#include "deep_link_plugin.hpp"
#include "vault.hpp"

namespace orva {
namespace {

const unsigned char kTrayPicture[] = {
#include "resources/tray_icon.inc"
};

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

using shell::menu::Entry;
using shell::menu::MenuItem;
using shell::menu::PredefinedItem;
using shell::menu::PredefinedKind;
using shell::menu::Separator;
using shell::menu::Submenu;

Entry predefined(PredefinedKind kind) { return PredefinedItem{kind, std::nullopt, std::nullopt}; }

}  // namespace

shell::Result<std::shared_ptr<shell::menu::Menu>> build_app_menu() {
  auto orva = Submenu::make("Orva", true,
                            {predefined(PredefinedKind::About), Separator{}, predefined(PredefinedKind::Services),
                             Separator{}, predefined(PredefinedKind::Hide), predefined(PredefinedKind::HideOthers),
                             predefined(PredefinedKind::ShowAll), Separator{}, predefined(PredefinedKind::Quit)});
  if (!orva) return std::unexpected(orva.error());

  std::vector<Entry> nav;
  static const std::tuple<const char*, const char*, const char*> items[] = {
      {"nav_talk", "Talk", "CmdOrCtrl+1"},
      {"nav_profile", "Profile", "CmdOrCtrl+2"},
      {"nav_account", "Account", "CmdOrCtrl+3"},
      {"nav_admin", "Admin", "CmdOrCtrl+Shift+A"},
  };
  for (auto& [id, label, keys] : items) {
    auto item = MenuItem::make(id, label, true, keys);
    if (!item) return std::unexpected(item.error());
    nav.emplace_back(*item);
  }
  nav.emplace_back(Separator{});
  auto listen = MenuItem::make("menu_listen", "Toggle Listening", true, "Alt+Space");
  if (!listen) return std::unexpected(listen.error());
  nav.emplace_back(*listen);
  auto navigate = Submenu::make("Navigate", true, std::move(nav));
  if (!navigate) return std::unexpected(navigate.error());

  auto edit = Submenu::make(
      "Edit", true,
      {predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo), Separator{}, predefined(PredefinedKind::Cut),
       predefined(PredefinedKind::Copy), predefined(PredefinedKind::Paste), predefined(PredefinedKind::SelectAll)});
  if (!edit) return std::unexpected(edit.error());
  auto window = Submenu::make("Window", true,
                              {predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize), Separator{},
                               predefined(PredefinedKind::BringAllToFront)});
  if (!window) return std::unexpected(window.error());
  return shell::menu::Menu::make({*orva, *navigate, *edit, *window});
}

shell::Result<shell::tray::Image> decode_tray_picture() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, kTrayPicture, sizeof kTrayPicture, &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string msg = error ? error->message : "unknown error";
    g_clear_error(&error);
    g_object_unref(loader);
    return shell::fail(msg);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  shell::tray::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(std::size_t(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    image.rgba.insert(image.rgba.end(), pixels + std::size_t(y) * stride,
                      pixels + std::size_t(y) * stride + std::size_t(image.width) * 4);
  g_object_unref(rgba);
  return image;
}

shell::Status setup_app(shell::AppHandle& app) {
  // The vault keeps its salt in the per-user data directory.
  const auto& data_dir = app.paths().app_data_dir;
  if (data_dir.empty()) fatal("app data dir: no per-user data directory could be determined");

  if (auto ok = app.register_plugin(std::make_unique<shell::plugins::VaultPlugin>(data_dir / "vault.salt")); !ok)
    return ok;

  // Links of the scheme open this program; a desktop that refuses is no reason to stop,
  // and xdg-mime is left off the UI thread so the window does not wait for it.
  if (auto* links = app.plugin_as<shell::plugins::DeepLinkPlugin>("deep-link")) links->register_in_background(app);

  auto open = MenuItem::make("open", "Open Orva", true);
  if (!open) return std::unexpected(open.error());
  auto listen = MenuItem::make("listen", "Start Listening", true);
  if (!listen) return std::unexpected(listen.error());
  auto quit = MenuItem::make("quit", "Quit Orva", true);
  if (!quit) return std::unexpected(quit.error());
  auto tray_menu = shell::menu::Menu::make({*open, Separator{}, *listen, Separator{}, *quit});
  if (!tray_menu) return std::unexpected(tray_menu.error());

  auto picture = decode_tray_picture();
  if (!picture) fatal("failed to decode tray icon: " + picture.error());

  // Without an indicator library the program does not start.
  if (auto ok = shell::tray::load_indicator(shell::tray::kIndicatorLibraries); !ok) fatal(ok.error());
  // The tray layer keeps the icon under its id, so the handle need not be held.
  auto tray = shell::tray::TrayIconBuilder(kTrayId)
                  .icon(std::move(*picture))
                  .icon_as_template(true)
                  .tooltip("Orva")
                  .menu(*tray_menu)
                  .show_menu_on_left_click(false)
                  .on_menu_event(handle_tray_menu_event)
                  .on_tray_icon_event(handle_tray_icon_event)
                  .build(app);
  if (!tray) return std::unexpected(tray.error());

  auto app_menu = build_app_menu();
  if (!app_menu) return std::unexpected(app_menu.error());
  if (auto ok = shell::menu::set_app_menu(app, *app_menu); !ok) return ok;

  // Only when the configuration has a window "main".
  if (auto main = app.get_window("main")) {
    main->maximize();
    app.listen("app-ready", [app](const shell::Event& e) {
      auto handle = app;
      on_app_ready(handle, e);
    });
  }

  // The voice-state handler relabels the tray's "listen" item.
  app.manage(std::make_shared<ListenItem>(*listen));

  app.listen("orva://voice-state", [app](const shell::Event& e) {
    auto handle = app;
    on_voice_state(handle, e);
  });

  start_clipboard_monitor(app);

  app.listen("orva://response", [app](const shell::Event& e) {
    auto handle = app;
    on_response(handle, e);
  });

  // The program does not run without its shortcut: a failed grab (another program holds Alt+Space) ends
  // the start-up with its error.
  auto* shortcuts = app.plugin_as<shell::plugins::GlobalShortcutPlugin>("global-shortcut");
  if (!shortcuts) return shell::fail("the global-shortcut service is not registered");
  if (auto ok = shortcuts->register_shortcut("Alt+Space", handle_toggle_shortcut); !ok) return ok;

  return {};
}

}  // namespace orva
