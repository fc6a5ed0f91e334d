// The permission rule in a real web view: a page of our own scheme gets a
// microphone (a private PulseAudio daemon's virtual one) and a camera (WebKit's
// mock one), a page of another origin or a frame that is not the top one is
// refused. Skips without a display or without pulseaudio.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "media_permission.hpp"
#include "shell/process.hpp"

namespace {

using namespace std::chrono_literals;

// One page for every case: a path ending in "camera" asks for the camera, else the
// microphone; a path starting with "/framed" asks from a sandboxed frame of an opaque
// origin instead of the top frame.
const char* kPage = R"(<!doctype html><script>
  const kind = location.pathname.endsWith("camera") ? "video" : "audio";
  function ask(kind, report) {
    if (!navigator.mediaDevices) return report("no media devices");
    navigator.mediaDevices.getUserMedia({ [kind]: true }).then(
      (s) => { report("granted " + kind + " " + s.getTracks().filter((t) => t.kind === kind).length);
               s.getTracks().forEach((t) => t.stop()); },
      (e) => report("refused " + e.name));
  }
  document.title = "asking";
  if (!location.pathname.startsWith("/framed")) ask(kind, (m) => { document.title = m; });
  else {
    addEventListener("message", (e) => { document.title = "frame " + e.data; });
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.allow = "microphone *; camera *";
    frame.srcdoc = "<script>(" + ask + ")(" + JSON.stringify(kind) + ", (m) => parent.postMessage(m, '*'))<\/script>";
    document.documentElement.append(frame);
  }
</script>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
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

// A web view of our scheme under the permission rule, in a real window: capture
// waits for a page that is on screen, not an offscreen one.
struct ShownView {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitWebView* view = nullptr;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);

  explicit ShownView(bool mock_devices) {
    webkit_web_context_register_uri_scheme(context, "app", serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (mock_devices) webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    shell::attach_media_permission(view, "app://localhost");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
  }
  ~ShownView() {
    gtk_widget_destroy(window);
    g_object_unref(context);
  }
};

// Granted to our top frame; refused to a frame of our page that is not the top one
// (WebKitGTK does not say which frame asks) and to the same page under another
// (secure) origin.
void expect_our_top_frame_only(WebKitWebView* view, const std::string& what, const std::string& granted) {
  const std::string own = "app://localhost/" + what, framed = "app://localhost/framed" + what,
                    other = "https://elsewhere.example/" + what;
  webkit_web_view_load_uri(view, own.c_str());
  EXPECT_EQ(answer_of(view, own), granted);
  webkit_web_view_load_uri(view, framed.c_str());
  EXPECT_EQ(answer_of(view, framed), "frame refused NotAllowedError");
  webkit_web_view_load_html(view, kPage, other.c_str());
  EXPECT_EQ(answer_of(view, other), "refused NotAllowedError");
}

}  // namespace

TEST(MediaPermissionView, MicrophoneForOurOwnPagesOnly) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  SoundServer sound;
  if (!sound.up) GTEST_SKIP() << "no pulseaudio";
  ShownView shown(false);
  expect_our_top_frame_only(shown.view, "", "granted audio 1");
}

TEST(MediaPermissionView, CameraForOurOwnTopFrameOnly) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  ShownView shown(true);
  expect_our_top_frame_only(shown.view, "camera", "granted video 1");
}
