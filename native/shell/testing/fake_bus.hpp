/*
 * Gives a test its own D-Bus session bus and a service on it whose answers the test chooses and
 * whose incoming calls it can inspect. The bus has to be started first, because the service
 * connects through the session address found in the environment. Constructing a service starts a
 * thread with its own main loop and blocks until the name request is settled. Calls are then
 * answered and recorded on that thread, while the test waits for them under a shared mutex.
 */
#pragma once
// A private session bus for tests (GTestDBus) and a stand-in service on it that
// records every method call it gets.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_bus {

// Starts a bus once per test binary and points DBUS_SESSION_BUS_ADDRESS at it.
inline bool start_private_session_bus() {
  static GTestDBus* bus = [] {
    GTestDBus* b = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(b);
    return b;
  }();
  return g_test_dbus_get_bus_address(bus) != nullptr;
}

// Copies share the params pointer without a reference of their own, so they must not outlive the
// Service.
struct Call {
  std::string method;
  GVariant* params;  // owned
};

// Owns `name` on the session bus and serves `xml`'s interface at `path` on a thread of its own.
// `reply` builds each call's answer (null: an empty tuple).
class Service {
 public:
  using Reply = std::function<GVariant*(const std::string& method, GVariant* params)>;
  Service(std::string name, std::string path, std::string xml, Reply reply = {})
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), reply_(std::move(reply)) {
    // Started in the body, once the mutex and the other members declared after thread_ exist.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~Service() {
    // Queued on the service's context, so the quit takes effect even if the loop has not begun
    // running; a direct call at that moment would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    for (auto& c : calls_) g_variant_unref(c.params);
  }
  // Settled before the constructor returns. False means no connection, a failed request or a name
  // already taken.
  bool owned() const { return owned_; }
  // Waits up to `ms` for at least `n` calls.
  std::vector<Call> calls(std::size_t n = 1, int ms = 5000) {
    std::unique_lock lock(mutex_);
    // On timeout the list may hold fewer than n calls, so check its size.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<Service*>(self_ptr);
    GVariant* answer = self->reply_ ? self->reply_(method, params) : nullptr;
    {
      // Recorded before the answer goes out, so a client that has its reply can count on the call
      // being listed.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back({method, g_variant_ref(params)});
    }
    self->cv_.notify_all();
    g_dbus_method_invocation_return_value(invocation, answer);
  }

  void run() {
    context_ = g_main_context_new();
    // Must precede the registration, as GDBus delivers calls to the context that is the thread's
    // default at that time.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (conn) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(conn, path_.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* r =
          g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) {
        guint32 code = 0;
        g_variant_get(r, "(u)", &code);
        owned_ = code == 1;
        g_variant_unref(r);
      }
      g_dbus_node_info_unref(info);
    }
    if (error) g_error_free(error);
    {
      // Reached on failure too; otherwise the constructor would wait forever.
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (conn) g_object_unref(conn);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::string name_, path_, xml_;
  Reply reply_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<Call> calls_;
};

}  // namespace fake_bus
