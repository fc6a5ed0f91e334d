#include <gtest/gtest.h>

#include "media_permission.hpp"

using shell::capture_request_allowed;
using shell::CaptureKinds;

TEST(MediaPermission, MicrophoneAndCameraOfOurOwnOriginOnly) {
  const CaptureKinds mic{true, false, false}, camera{false, true, false}, both{true, true, false};
  const CaptureKinds screen{false, false, true}, none{};
  // The refused addresses either extend the host name, change the scheme or host, or carry the
  // origin later in the text, where a plain search would find it.
  struct Case {
    const char* uri;
    CaptureKinds kinds;
    bool allowed;
  } cases[] = {
      {"app://localhost/", mic, true},
      {"app://localhost/talk?x=1", mic, true},
      {"app://localhost", mic, true},
      {"app://localhost/wallet", camera, true},
      {"app://localhost/", both, true},
      {"app://localhost/", screen, false},
      {"app://localhost/", {false, true, true}, false},  // a screen asked with the camera
      {"app://localhost/", none, false},
      {"app://localhost.example.com/", mic, false},
      {"app://localhost.example.com/", camera, false},
      {"app://localhostx/", camera, false},
      {"https://localhost/", camera, false},
      {"http://127.0.0.1:8080/", both, false},
      {"https://example.com/app://localhost/", camera, false},
      {"", camera, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capture_request_allowed(c.uri, "app://localhost", c.kinds), c.allowed)
        << c.uri << " audio=" << c.kinds.audio << " video=" << c.kinds.video << " display=" << c.kinds.display;
  // With both empty, prefix and length would match, so only the explicit check for an empty origin
  // refuses this.
  EXPECT_FALSE(capture_request_allowed("", "", mic));
}
