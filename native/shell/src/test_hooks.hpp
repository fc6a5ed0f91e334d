#pragma once
// What only the test build adds to the web context and its views: WebDriver automation,
// the first-paint stamp of the benchmarks, the page's console on standard output and WebKit's
// mock capture devices.
// The shipped build compiles none of it (test_hooks.cpp is a test-build source only).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace shell {

struct AppState;

#ifdef SHELL_TEST_BUILD
// Allows WebDriver sessions on `context` when the automation variables ask for it; a session's
// browsing context is the "main" window's view (else the first window's).
void allow_automation(WebKitWebContext* context, std::weak_ptr<AppState>* app);
bool automation_allowed(WebKitWebContext* context);
// The hooks of one view of `window`.
void attach_test_hooks(WebKitWebView* view, GtkWindow* window, bool automation);
#else
inline void allow_automation(WebKitWebContext*, std::weak_ptr<AppState>*) {}
inline bool automation_allowed(WebKitWebContext*) { return false; }
inline void attach_test_hooks(WebKitWebView*, GtkWindow*, bool) {}
#endif

}  // namespace shell
