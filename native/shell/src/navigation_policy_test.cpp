// What a window of ours shows itself, and what a log line may say of an address.
#include <gtest/gtest.h>

#include "app_state.hpp"

namespace {

TEST(WindowRules, OnlyOurOwnPagesStayInTheWindow) {
  shell::AppState st;
  struct Case {
    const char* uri;
    bool stays;
  } cases[] = {
      {"app://localhost/", true},
      {"app://localhost/index.html?x=1#y", true},
      {"app://localhost", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:app://localhost/8d2c", true},
      {"app://localhost.example.org/", false},
      {"app://other/", false},
      {"https://example.org/", false},
      {"http://127.0.0.1:8080/", false},
      {"blob:https://example.org/8d2c", false},
      {"data:text/html,<p>x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:config", false},
      {"", false},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed address names the row
  // that failed.
  for (const auto& c : cases) EXPECT_EQ(shell::stays_in_window(st, c.uri), c.stays) << c.uri;
}

TEST(WindowRules, LoggedAddressesKeepSchemeAndHostOnly) {
  struct Case {
    const char* uri;
    const char* logged;
  } cases[] = {
      {"https://example.org/reset?token=s3cret#frag", "https://example.org"},
      {"https://ada:pw@example.org:8443/a", "https://example.org"},
      {"app://localhost/index.html?code=1", "app://localhost"},
      {"https://example.org/a b?token=s3cret", "https://example.org"},
      {"about:blank", "about:"},
      {"data:text/html,secret", "data:"},
      {"not an address with a s3cret", "(not an address)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::address_for_log(c.uri), c.logged) << c.uri;
}

}  // namespace
