#include <gtest/gtest.h>

#include "../src/media_permission.hpp"

using shell::microphone_request_allowed;

TEST(MediaPermission, OnlyTheMicrophoneOfOurOwnOrigin) {
  struct Case {
    const char* uri;
    bool audio, video, allowed;
  } cases[] = {
      {"app://localhost/", true, false, true},
      {"app://localhost/talk?x=1", true, false, true},
      {"app://localhost", true, false, true},
      {"app://localhost/", true, true, false},   // camera with it
      {"app://localhost/", false, true, false},  // camera alone
      {"app://localhost/", false, false, false},
      {"app://localhost.example.com/", true, false, false},
      {"app://localhostx/", true, false, false},
      {"https://localhost/", true, false, false},
      {"http://127.0.0.1:8080/", true, false, false},
      {"https://example.com/app://localhost/", true, false, false},
      {"", true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(microphone_request_allowed(c.uri, "app://localhost", c.audio, c.video), c.allowed)
        << c.uri << " audio=" << c.audio << " video=" << c.video;
  // An empty allowed origin grants nothing, even when the address is just as empty.
  EXPECT_FALSE(microphone_request_allowed("", "", true, false));
}
