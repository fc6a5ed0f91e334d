#pragma once
// Internals shared by the shell's translation units.
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "shell/app.hpp"

namespace shell {

class WindowImpl;

struct PageListener {
  std::uint64_t id = 0;
  std::string event;
  std::string window;  // where the handler lives
  std::uint64_t callback = 0;
  std::optional<std::string> target_label;  // AnyLabel
};

struct NativeListener {
  std::string event;
  EventHandler handler;
};

struct AppState {
  Context context;
  Paths paths;
  PluginStore plugins;
  PluginStore core_plugins;
  MenuHandler menu_handler;
  SetupHook setup;
  CommandHandler invoke_handler;
  std::vector<std::string> args;
  std::string bridge_key;  // known only to the injected script of our own pages
  std::string scheme = "app";

  std::mutex mutex;  // guards everything below
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
  std::vector<PageListener> page_listeners;
  std::map<std::string, std::uint64_t, std::less<>> documents;  // per window label
  std::map<std::uint64_t, NativeListener> native_listeners;
  struct Resource {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::map<std::uint32_t, Resource> resources;
  std::uint32_t next_rid = 1;
  std::atomic<std::uint64_t> next_id{1};

  WebKitWebContext* web_context = nullptr;  // UI thread only
};

struct PageMessage {
  std::string command;
  json args;
  bool key_matches = false;
};
// Decodes one message of the bridge script: {"k": key, "c": command, "a": {args}}.
std::optional<PageMessage> decode_page_message(std::string_view text, const std::string& key);

// Page script that defines the bridge object; `key` authenticates its messages.
std::string bridge_script(const std::string& key);
std::string local_origin(const AppState& state);
bool is_local_uri(const AppState& state, std::string_view uri);
// True when a window of ours may show `uri` itself (our pages, empty documents, our blobs).
bool stays_in_window(const AppState& state, std::string_view uri);
// The scheme and host of `uri`, all a log line may say of an address.
std::string address_for_log(std::string_view uri);
// A new document committed in window `label`: the old page's listeners and channels go.
void document_committed(AppState& state, const std::string& label);
// Counts the documents committed in `label`; a channel delivers only into the one it was made for.
std::uint64_t document_of(AppState& state, const std::string& label);
std::unique_ptr<Plugin> make_event_plugin();
void deliver_event_to_pages(AppState& state, const std::string& only_window, const Event& event, bool broadcast);
void register_scheme(AppHandle app, WebKitWebContext* context);
std::shared_ptr<WindowImpl> create_window(AppHandle app, const WindowConfig& config);

}  // namespace shell
