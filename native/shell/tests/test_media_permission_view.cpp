// The permission rule in a real web view: a page of our own scheme gets a
// microphone (a private PulseAudio daemon's virtual one), a page of another
// origin is refused. Skips without a display or without pulseaudio.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../src/media_permission.hpp"
#include "shell/process.hpp"

namespace {

using namespace std::chrono_literals;

const char* kPage = R"(<!doctype html><script>
  document.title = "asking";
  if (!navigator.mediaDevices) document.title = "no media devices";
  else navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (s) => { document.title = "granted " + s.getAudioTracks().length; s.getTracks().forEach((t) => t.stop()); },
    (e) => { document.title = "refused " + e.name; });
</script>)";

// Our page with a sandboxed frame of an opaque origin that asks for the microphone itself.
const char* kFramedPage = R"(<!doctype html><script>
  document.title = "asking";
  addEventListener("message", (e) => { document.title = "frame " + e.data; });
</script><iframe sandbox="allow-scripts" allow="microphone *" srcdoc="<script>
  if (!navigator.mediaDevices) parent.postMessage('no media devices', '*');
  else navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (s) => { parent.postMessage('granted', '*'); s.getTracks().forEach((t) => t.stop()); },
    (e) => parent.postMessage('refused ' + e.name, '*'));
</script>"></iframe>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const bool framed = std::string_view(webkit_uri_scheme_request_get_path(request)) == "/framed";
  GInputStream* body = g_memory_input_stream_new_from_data(framed ? kFramedPage : kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, body, -1, "text/html");
  g_object_unref(body);
}

// A daemon of our own, in a scratch directory; it also ends by itself when idle.
struct SoundServer {
  std::filesystem::path dir;
  bool up = false;

  SoundServer() {
    char tmpl[] = "/tmp/shell-pulse-XXXXXX";
    dir = mkdtemp(tmpl);
    auto runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::ofstream(dir / "client.conf") << "autospawn = no\nauto-connect-display = no\n";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    unsetenv("PULSE_SERVER");
    auto started = shell::run_captured(
        {"pulseaudio", "-D", "-n", "--exit-idle-time=10", "--disable-shm=yes", "--log-target=stderr",
         "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
         "module-null-sink sink_name=mic_feed", "-L", "module-remap-source source_name=mic master=mic_feed.monitor"},
        10s);
    if (!started.started || started.exit_status != 0) return;
    setenv("PULSE_SERVER", ("unix:" + (runtime / "pulse/native").string()).c_str(), 1);
    up = shell::run_captured({"pactl", "set-default-source", "mic"}, 5s).exit_status == 0;
  }
  ~SoundServer() {
    shell::run_captured({"pulseaudio", "--kill"}, 5s);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The page's answer, once the document at `uri` has one.
std::string answer_of(WebKitWebView* view, const std::string& uri) {
  auto end = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    const char* at = webkit_web_view_get_uri(view);
    const char* t = webkit_web_view_get_title(view);
    bool here = at && uri == at && !webkit_web_view_is_loading(view);
    if (here && t && *t && std::string(t) != "asking") return t;
    if (std::chrono::steady_clock::now() > end) return std::string("(no answer) ") + (t ? t : "");
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
}

}  // namespace

TEST(MediaPermissionView, MicrophoneForOurOwnPagesOnly) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  SoundServer sound;
  if (!sound.up) GTEST_SKIP() << "no pulseaudio";

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "app", serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  shell::attach_media_permission(view, "app://localhost");
  // Capture waits for a page that is on screen: a real window, not an offscreen one.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(view, "app://localhost/");
  EXPECT_EQ(answer_of(view, "app://localhost/"), "granted 1");

  // WebKitGTK does not say which frame asks: a frame of our page that is not its top one is refused.
  webkit_web_view_load_uri(view, "app://localhost/framed");
  EXPECT_EQ(answer_of(view, "app://localhost/framed"), "frame refused NotAllowedError");

  // The same page under another (secure) origin.
  webkit_web_view_load_html(view, kPage, "https://elsewhere.example/");
  EXPECT_EQ(answer_of(view, "https://elsewhere.example/"), "refused NotAllowedError");

  gtk_widget_destroy(window);
  g_object_unref(context);
}
