#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

#include "desktop.hpp"
#include "private_display.hpp"

namespace d = orva::desktop;

namespace {

TEST(FittedSize, Table) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {
      {800, 600, 800, 600},    {1280, 800, 1280, 800},  {1281, 800, 1279, 799},
      {1366, 768, 1279, 719},  {1920, 1080, 1280, 720}, {2560, 1440, 1280, 720},
      {3840, 2160, 1280, 720}, {3440, 1440, 1278, 535}, {5120, 1440, 1280, 360},
  };
  for (const Case& c : cases) {
    auto [w, h] = d::fitted_size(c.w, c.h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

d::Image solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  d::Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) std::copy(px.begin(), px.end(), img.rgba.begin() + i);
  return img;
}

std::array<std::uint8_t, 4> at(const d::Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(Resize, KeepsFlatColourAndEdges) {
  auto flat = d::resize_triangle(solid(1366, 768, {10, 200, 30, 255}), 1279, 719);
  ASSERT_EQ(flat.width, 1279u);
  ASSERT_EQ(flat.height, 719u);
  for (auto [x, y] : {std::pair{0u, 0u}, {1278u, 718u}, {640u, 360u}})
    EXPECT_EQ(at(flat, x, y), (std::array<std::uint8_t, 4>{10, 200, 30, 255}));

  // Left half black, right half white: the halves survive, the seam is grey.
  d::Image split = solid(2000, 10, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 1000; x < 2000; ++x)
      for (int c = 0; c < 3; ++c) split.rgba[(y * 2000 + x) * 4 + c] = 255;
  auto small = d::resize_triangle(split, 1000, 5);
  EXPECT_EQ(at(small, 10, 2)[0], 0);
  EXPECT_EQ(at(small, 990, 2)[0], 255);
  // The two output pixels over the edge blend both sides.
  auto left = at(small, 499, 2)[0], right = at(small, 500, 2)[0];
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 128);
  EXPECT_GT(right, 128);
  EXPECT_LT(right, 255);
}

std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

TEST(Png, RoundTripAndAnswer) {
  d::Image img = solid(3, 2, {1, 2, 3, 255});
  img.rgba[4 * 5 + 0] = 250;  // last pixel differs
  img.rgba[4 * 5 + 3] = 7;
  auto png = d::encode_png(img);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto back = d::decode_png(*png);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->rgba, img.rgba);

  EXPECT_FALSE(d::decode_png("not a png").has_value());
  EXPECT_FALSE(d::decode_png(png->substr(0, png->size() / 2)).has_value());
  EXPECT_FALSE(d::encode_png(d::Image{}).has_value());

  auto answer = d::screen_answer(solid(1366, 768, {9, 9, 9, 255}));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(answer->size() % 4, 0u);
  auto decoded = d::decode_png(base64_decode(*answer));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 1279u);
  EXPECT_EQ(decoded->height, 719u);
}

// An X server of a chosen size, started for one test and stopped after it.
class Xvfb {
 public:
  explicit Xvfb(const std::string& geometry) {
    for (int attempt = 0; attempt < 20 && pid_ < 0; ++attempt) {
      const int number = test_display::own_number(attempt);
      pid_ = test_display::spawn_server(number, geometry.c_str());
      if (pid_ > 0) display_ = ":" + std::to_string(number);
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::optional<std::string>& display() const { return display_; }

  // Paints the whole root window with one pixel value.
  void fill(std::uint32_t pixel) const {
    xcb_connection_t* c = xcb_connect(display_->c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> display_;
};

TEST(CaptureX11, SizesDepthsAndColour) {
  if (::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb not installed";
  struct Case {
    const char* geometry;
    std::uint32_t width, height, sent_w, sent_h;
    std::uint32_t red_pixel;
  };
  const Case cases[] = {
      {"1366x768x24", 1366, 768, 1279, 719, 0xFF0000},
      {"1280x800x24", 1280, 800, 1280, 800, 0xFF0000},
      {"640x480x16", 640, 480, 640, 480, 0xF800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    Xvfb server(c.geometry);
    ASSERT_TRUE(server.display().has_value());
    server.fill(c.red_pixel);
    auto image = d::capture_x11(server.display()->c_str());
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(at(*image, 5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(*image, c.width - 1, c.height - 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    auto answer = d::screen_answer(*image);
    ASSERT_TRUE(answer.has_value());
    auto png = d::decode_png(base64_decode(*answer));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.sent_w);
    EXPECT_EQ(png->height, c.sent_h);
  }
}

// Restores one environment variable on scope exit.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CaptureScreen, TheDisplayOfTheSession) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto [w, h] = d::fitted_size(s->width_in_pixels, s->height_in_pixels);

  // Held open meanwhile: a server without clients resets, as the program's own
  // window never lets it.
  auto answer = d::commands::capture_screen(shell::json::object());
  xcb_disconnect(c);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto png = d::decode_png(base64_decode(answer->get<std::string>()));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, w);
  EXPECT_EQ(png->height, h);
}

TEST(CaptureScreen, NoDisplay) {
  ScopedEnv no_x("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_EQ(d::commands::capture_screen(shell::json::object()).error(), "no display found");
  ScopedEnv gone("DISPLAY", ":4097");
  auto r = d::capture_screen();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot connect to the X server")) << r.error();
}

}  // namespace
