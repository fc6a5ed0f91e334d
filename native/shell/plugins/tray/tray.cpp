/*
 * Shows tray icons through an appindicator library that is opened at run time. Building happens on
 * the UI thread: it loads the library, creates the indicator, gives it picture, title and menu,
 * and files the icon under its id in the app's state, where by_id finds it. Later changes do their
 * own work on the caller's thread and pass only the indicator call to the UI thread. One
 * process-wide mutex guards loading the entry points; each icon's own mutex guards its tooltip,
 * current file and serial.
 */
#include "tray.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <map>

#include "shell/open_library.hpp"
#include "shell/runtime.hpp"

namespace shell::tray {

// Tried in this order; the first that opens and has all five entry points is used.
const std::vector<std::string> kIndicatorLibraries = {
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

namespace {

// The few entry points used; both libraries share them.
struct Indicator {
  void* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(void* self, int status) = nullptr;
  void (*set_menu)(void* self, GtkMenu* menu) = nullptr;
  void (*set_icon_full)(void* self, const char* icon_name, const char* description) = nullptr;
  void (*set_title)(void* self, const char* title) = nullptr;
};
// Values of the library's own enums, written out because its headers are not included.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// The loaded library's entry points are the process's, like the library itself.
std::mutex g_mutex;
// Set once by load_indicator and never cleared; its library stays open, so the pointers stay
// valid.
std::optional<Indicator> g_indicator;

// The icons of one app, in its managed state.
struct TrayIcons {
  std::mutex mutex;
  // Holding a shared pointer keeps an icon alive after the code that built it lets go of its own.
  std::map<std::string, std::shared_ptr<TrayIcon>> by_id;
};

template <class F>
bool bind(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// An id may hold characters such as "/" that would change the path, so all but letters, digits,
// "-" and "_" become "_": "my/icon" with serial 3 gives "my_icon-3", and an empty id gives
// "tray-3".
std::string file_stem_for(const std::string& id, unsigned serial) {
  std::string stem;
  for (char c : id) stem.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
  return fmt::format("{}-{}", stem.empty() ? "tray" : stem, serial);
}

// The app's identifier in the path keeps the pictures of different apps apart in the user's
// runtime folder.
std::filesystem::path icon_dir_for(const AppHandle& app) {
  std::filesystem::path base = g_get_user_runtime_dir();
  std::string name = app ? app.context().config.identifier : "";
  return base / (name.empty() ? "shell" : name) / "tray-icons";
}

}  // namespace

Status load_indicator(const std::vector<std::string>& names) {
  std::lock_guard lock(g_mutex);
  // Once a library is loaded, later calls succeed at once, whatever names they give.
  if (g_indicator) return {};
  std::string errors;
  for (const auto& name : names) {
    void* lib = open_library(name.c_str());
    if (!lib) {
      const char* e = dlerror();
      errors += fmt::format("\n{}", e ? e : name + ": cannot open");
      continue;
    }
    Indicator ind;
    bool ok = bind(lib, "app_indicator_new", ind.create) && bind(lib, "app_indicator_set_status", ind.set_status) &&
              bind(lib, "app_indicator_set_menu", ind.set_menu) &&
              bind(lib, "app_indicator_set_icon_full", ind.set_icon_full) &&
              bind(lib, "app_indicator_set_title", ind.set_title);
    if (!ok) {
      errors += fmt::format("\n{}: missing app_indicator entry points", name);
      // A library that lacks an entry point is closed again and the next name is tried; its
      // half-filled table is never published.
      dlclose(lib);
      continue;
    }
    g_indicator = ind;
    return {};
  }
  return fail("Failed to load ayatana-appindicator3 or appindicator3 dynamic library" + errors);
}

std::shared_ptr<TrayIcon> by_id(const AppHandle& app, const std::string& id) {
  if (!app) return nullptr;
  auto icons = app.state_or_make<TrayIcons>();
  std::lock_guard lock(icons->mutex);
  auto it = icons->by_id.find(id);
  return it == icons->by_id.end() ? nullptr : it->second;
}

TrayIcon::~TrayIcon() = default;  // kept for the life of the process

std::optional<std::string> TrayIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::filesystem::path TrayIcon::icon_file() const {
  std::lock_guard lock(mutex_);
  return icon_file_;
}

Status TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
  {
    std::lock_guard lock(mutex_);
    tooltip_ = tooltip;
  }
  // The task takes the indicator and its own copy of the text instead of this, so it does not
  // depend on the icon object still being there. No tooltip becomes an empty title.
  auto* ind = indicator_;
  run_on_main([ind, text = tooltip.value_or("")] {
    std::lock_guard lock(g_mutex);
    if (g_indicator && ind) g_indicator->set_title(ind, text.c_str());
  });
  return {};
}

namespace {
// The pixel buffer must match the size exactly, as GdkPixbuf reads it by width and height without
// knowing its length: 32 x 32 needs 4096 bytes.
Status check_image(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return fail(fmt::format("invalid icon: {} bytes for {} x {} RGBA", image.rgba.size(), image.width, image.height));
  return {};
}
}  // namespace

Result<std::filesystem::path> TrayIcon::write_icon_file(const Image& image) {
  if (auto ok = check_image(image); !ok) return std::unexpected(ok.error());
  // The indicator takes a picture by name, so the pixels go to a file.
  std::error_code ec;
  std::filesystem::create_directories(icon_dir_, ec);
  if (ec) return fail(fmt::format("cannot create the tray icon folder {}: {}", icon_dir_.string(), ec.message()));
  unsigned serial;
  {
    std::lock_guard lock(mutex_);
    // A new serial gives each picture a new file name, so the file on show is not overwritten.
    serial = ++icon_serial_;
  }
  auto file = icon_dir_ / (file_stem_for(id_, serial) + ".png");
  // The pixbuf borrows the pixels without copying them, so the image must outlive it. Rows are
  // packed, width * 4 bytes each.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                               int(image.height), int(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string msg = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(fmt::format("cannot write the tray icon: {}", msg));
  }
  return file;
}

void TrayIcon::show_icon_file_on_main(const std::filesystem::path& file) {
  std::filesystem::path old;
  {
    std::lock_guard lock(mutex_);
    old = icon_file_;
    icon_file_ = file;
  }
  // A full path: the indicator then searches no icon theme (its theme-path handling
  // reads past the theme's search-path list).
  g_indicator->set_icon_full(indicator_, file.c_str(), id_.c_str());
  std::error_code ec;
  // Removed only after the indicator has been given the new file; a failure to remove it is
  // ignored.
  if (!old.empty() && old != file) std::filesystem::remove(old, ec);
}

Status TrayIcon::set_icon(Image image) {
  // Everything that can fail happens here, on the caller's thread; the UI thread only
  // hands the finished file to the indicator.
  auto file = write_icon_file(image);
  if (!file) return std::unexpected(file.error());
  // The task holds a shared pointer found by id, which keeps the icon alive until it has run; an
  // icon not yet registered gives null and is skipped.
  run_on_main([self = by_id(app_, id_), file = *file] {
    if (self) self->show_icon_file_on_main(file);
  });
  return {};
}

Result<std::shared_ptr<TrayIcon>> TrayIconBuilder::build(AppHandle app) {
  if (!on_main_thread()) return fail("tray icons can only be built on the UI thread");
  if (auto ok = load_indicator(kIndicatorLibraries); !ok) return std::unexpected(ok.error());
  if (!app) return fail("tray icons belong to an app");
  if (by_id(app, id_)) return fail(fmt::format("a tray icon with id \"{}\" already exists", id_));
  if (icon_) {
    // Checked before anything is created, so a bad picture leaves no indicator behind.
    if (auto ok = check_image(*icon_); !ok) return std::unexpected(ok.error());
  }

  std::shared_ptr<TrayIcon> icon(new TrayIcon());
  icon->id_ = id_;
  icon->app_ = app;
  icon->tooltip_ = tooltip_;
  icon->icon_dir_ = icon_dir_for(app);

  auto ind = *g_indicator;
  icon->indicator_ = ind.create(id_.c_str(), "", kCategoryApplicationStatus);
  if (!icon->indicator_) return fail("the indicator library did not create an indicator");
  if (icon_) {
    auto file = icon->write_icon_file(*icon_);
    if (!file) return std::unexpected(file.error());
    icon->show_icon_file_on_main(*file);
  }
  ind.set_title(icon->indicator_, tooltip_.value_or("").c_str());
  // An indicator without a menu is not shown at all, so an empty one stands in.
  GtkWidget* popup = menu_ ? menu::realize_popup(app, *menu_) : gtk_menu_new();
  // Takes over the floating reference a new GTK menu starts with, so the popup stays alive for the
  // icon.
  g_object_ref_sink(popup);
  icon->popup_ = popup;
  ind.set_menu(icon->indicator_, GTK_MENU(popup));
  // Made active last, once picture, title and menu are in place.
  ind.set_status(icon->indicator_, kStatusActive);

  if (on_menu_) menu::add_listener(app, on_menu_);
  (void)on_icon_;  // no pointer events come from the indicator
  auto icons = app.state_or_make<TrayIcons>();
  std::lock_guard lock(icons->mutex);
  // Registered only when all has succeeded, so a failed build leaves its id free for another try.
  icons->by_id[id_] = icon;
  return icon;
}

}  // namespace shell::tray
