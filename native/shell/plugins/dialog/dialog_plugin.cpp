/*
 * Answers the page's "open" command by showing a GTK file chooser and resolving the call once the
 * user responds. The options are parsed first, so a malformed record is rejected before a dialog
 * appears. The chooser returns immediately; its result travels later through a callback that
 * records the picked paths in the app's PickedPaths and then answers the page. That record is what
 * other plugins can consult to learn which files the user chose.
 */
#include "dialog_plugin.hpp"

#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/picked_paths.hpp"

namespace shell::dialog {

// Absent fields fall back to defaults, while a field of the wrong type fails the whole read. For
// example {"multiple": true} gives an empty title, no filters and multiple set, but {"multiple":
// "yes"} is an error.
Result<OpenOptions> read_open_options(plugin_args::Reader& args) {
  OpenOptions o;
  const json options = args.any("options");
  if (!args.ok()) return fail(args.error());
  if (options.is_null()) return o;
  if (!options.is_object())
    return fail(invalid_args(args.command(), "options", invalid_type(options, "struct OpenDialogOptions")));
  // The nested reader gets the outer command name, so its errors still say which command was
  // called.
  plugin_args::Reader fields(options, args.command());
  o.title = fields.optional_text("title").value_or("");
  o.default_path = fields.optional_text("defaultPath").value_or("");
  o.multiple = fields.optional_flag("multiple").value_or(false);
  o.directory = fields.optional_flag("directory").value_or(false);
  const json filters = fields.any("filters");
  // One check covers the fields read above: value_or hides a failed read, and the reader still
  // holds its error.
  if (!fields.ok()) return fail(fields.error());
  if (filters.is_null()) return o;
  if (!filters.is_array()) return fail(invalid_args(args.command(), "filters", invalid_type(filters, "a sequence")));
  for (const auto& entry : filters) {
    if (!entry.is_object())
      return fail(invalid_args(args.command(), "filters", invalid_type(entry, "struct DialogFilter")));
    plugin_args::Reader filter_fields(entry, args.command());
    Filter filter;
    filter.name = filter_fields.optional_text("name").value_or("");
    if (filter_fields.has("extensions"))
      if (auto extensions = filter_fields.texts("extensions")) filter.extensions = std::move(*extensions);
    if (!filter_fields.ok()) return fail(filter_fields.error());
    o.filters.push_back(std::move(filter));
  }
  return o;
}

namespace {
// Carries the callback through GTK's untyped user data pointer. It is allocated when the signal is
// connected and deleted by on_response.
struct Pending {
  std::function<void(std::optional<std::vector<std::string>>)> done;
};

// Ends the dialog's life: it reports the result, then frees the callback holder and drops the
// reference gtk_chooser got on creation. Any response but accept leaves picked as nullopt, which
// means cancelled.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::vector<std::string>> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    // The caller owns both the list and its strings, so each name is freed after copying and the
    // list nodes at the end.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = files; l; l = l->next) {
      picked->emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  pending->done(std::move(picked));
  delete pending;
  g_object_unref(dialog);
}
}  // namespace

void gtk_chooser(AppHandle& app, const std::string& window, const OpenOptions& options,
                 std::function<void(std::optional<std::vector<std::string>>)> done) {
  // Stays null when the handle is empty or the window is not found; the dialog then opens without
  // a parent.
  GtkWindow* parent = nullptr;
  if (app)
    if (auto w = app.get_window(window)) parent = w->gtk_window();
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                             parent, action, "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions become glob patterns: "txt" turns into "*.txt", while "*" stays as it is and
    // matches every name.
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!options.default_path.empty()) {
    // The error_code overload keeps a missing or unreadable path from throwing; such a path is
    // handled as a file name.
    std::error_code ec;
    if (std::filesystem::is_directory(options.default_path, ec))
      gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    else
      gtk_file_chooser_set_filename(chooser, options.default_path.c_str());
  }
  // Ownership of the callback passes to the response handler, connected before the dialog is
  // shown.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<Command> DialogPlugin::command(std::string_view command) {
  static constexpr Handler<DialogPlugin> commands[] = {
      {"open", Runs::on_ui_thread,
       [](DialogPlugin& self, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
         auto options = read_open_options(args);
         if (!options) return call.resolver.reject(options.error());
         // Copied out because the options are local to this handler and the callback may run after
         // it has returned.
         bool multiple = options->multiple;
         auto done = [resolver = call.resolver, multiple,
                      list = PickedPaths::of(app)](std::optional<std::vector<std::string>> picked) {
           if (!picked || picked->empty()) return resolver.resolve(nullptr);
           // Recorded before the call is resolved, so a page that reads the file as soon as it has
           // the path finds it on the list.
           if (list)
             for (const auto& p : *picked) list->add(p);
           if (multiple) return resolver.resolve(*picked);
           resolver.resolve(picked->front());
         };
         // A chooser given to the constructor replaces the GTK one, which lets tests answer
         // without a display.
         if (self.chooser_)
           self.chooser_(app, *options, std::move(done));
         else
           gtk_chooser(app, call.message.window, *options, std::move(done));
       }},
  };
  return find_handler(commands, *this, command);
}

std::unique_ptr<Plugin> init() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell::dialog
