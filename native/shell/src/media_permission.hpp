#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace shell {

// What a capture request asks for.
struct CaptureKinds {
  bool audio = false;
  bool video = false;
  bool display = false;
};

// Whether a capture request of a page at `page_uri` is granted: the microphone, the
// camera or both, and only to our own origin. Screens and other origins are refused.
bool capture_request_allowed(std::string_view page_uri, std::string_view own_origin, CaptureKinds kinds);

// Answers the view's capture permission requests by the rule above, and only while the
// view's top frame has a getUserMedia call open (see media_permission.cpp); other
// permission kinds keep WebKit's default (refused).
void attach_media_permission(WebKitWebView* view, std::string own_origin);

}  // namespace shell
