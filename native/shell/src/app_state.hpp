#pragma once
// Internals shared by the shell's translation units.
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "events.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace shell {

class WindowImpl;

struct AppState {
  Context context;
  Paths paths;
  PluginStore plugins;
  PluginStore core_plugins;
  MenuHandler menu_handler;
  SetupHook setup;
  CommandTable own_commands;
  std::vector<std::string> args;
  std::string bridge_key;  // known only to the injected script of our own pages
  std::string scheme = "app";
  EventBus events;  // its own lock

  std::mutex mutex;  // guards everything below
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;
  struct Resource {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::map<std::uint32_t, Resource> resources;
  std::uint32_t next_rid = 1;
  // Per window label and target: the queue its calls off the UI thread wait in.
  std::map<std::string, std::map<std::string, std::shared_ptr<SerialQueue>, std::less<>>, std::less<>> lanes;

  WebKitWebContext* web_context = nullptr;  // UI thread only
};

struct PageMessage {
  std::string command;
  json args;
  // Large arguments, still as text inside the message (`args` is empty then); the dispatch
  // parses them where the handler runs, with `args_depth` as their nesting bound.
  std::string_view args_text;
  std::size_t args_depth = 0;
  bool key_matches = false;
  // Where an answer given after the message's reply goes; a message without one gets only its reply.
  std::optional<std::uint64_t> callback;
};
// Arguments of this size or more are left as text for the thread the handler runs on.
inline constexpr std::size_t kArgsParsedOnArrival = 16 << 10;
// Decodes one message of the bridge script: {"k": key, "c": command, "a": {args}, "cb": callback}.
// With `defer`, large arguments of the bridge's own envelope stay text (a view into `text`).
std::optional<PageMessage> decode_page_message(std::string_view text, const std::string& key, bool defer = false);
// The calls one turn of the page made, sent together: {"k": key, "cb": callback,
// "b": [{"c": command, "a": {args}}, ...]}. Answers ready when the message is answered
// go in its reply; later ones to the page's `callback`.
struct PageBatch {
  std::vector<PageMessage> calls;
  std::uint64_t callback = 0;
  bool key_matches = false;
};
bool is_page_batch(std::string_view text);
// With `defer`, a large batch in the bridge's own form is read in place and its calls'
// arguments stay text (views into `text`).
std::optional<PageBatch> decode_page_batch(std::string_view text, const std::string& key, bool defer = false);

// Page script that defines the bridge object; `key` authenticates its messages.
std::string bridge_script(const std::string& key);
std::string local_origin(const AppState& state);
bool is_local_uri(const AppState& state, std::string_view uri);
// True when a window of ours may show `uri` itself (our pages, empty documents, our blobs).
bool stays_in_window(const AppState& state, std::string_view uri);
// A message carrying `key` from a view at `view_uri` comes from our own page: the run's key, our origin.
bool sent_by_our_page(const AppState& state, const char* key, const char* view_uri);
// The scheme and host of `uri`, all a log line may say of an address.
std::string address_for_log(std::string_view uri);
// A new document committed in window `label`: the old page's listeners, channels and queued calls go.
void document_committed(AppState& state, const std::string& label);
// Counts the documents committed in `label`; a callback is delivered only into the one it was made for.
std::uint64_t document_of(AppState& state, const std::string& label);
std::unique_ptr<Plugin> make_event_plugin();
// The web context every window shares: its data folders, the asset scheme, downloads (web_context.cpp).
WebKitWebContext* make_web_context(AppHandle app);
std::shared_ptr<WindowImpl> create_window(AppHandle app, const WindowConfig& config);

}  // namespace shell
