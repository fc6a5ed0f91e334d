// Screen capture: the first screen the display server lists, scaled down to
// at most 1280 pixels wide, as a base64 PNG.
#include <png.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop.hpp"

namespace orva::desktop {
namespace {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

template <class T>
using CPtr = std::unique_ptr<T, decltype(&std::free)>;

// Monitors in the server's order; the whole root window when RandR 1.5 is
// missing or lists nothing (a bare server still has one screen).
std::vector<Rect> list_monitors(xcb_connection_t* c, const xcb_screen_t* screen) {
  std::vector<Rect> out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    CPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr), &std::free);
    if (version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5))) {
      CPtr<xcb_randr_get_monitors_reply_t> monitors(
          xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr), &std::free);
      if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
          if (it.data->width > 0 && it.data->height > 0)
            out.push_back(Rect{it.data->x, it.data->y, it.data->width, it.data->height});
      }
    }
  }
  if (out.empty()) out.push_back(Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  return out;
}

const xcb_visualtype_t* find_visual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == id) return v.data;
  return nullptr;
}

// 8-bit value of one channel given its mask.
inline std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  std::uint32_t v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

}  // namespace

shell::Result<Image> capture_x11(const char* display_name) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display_name, &screen_number);
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(c, &xcb_disconnect);
  if (int e = xcb_connection_has_error(c))
    return shell::fail(fmt::format("cannot connect to the X server (xcb error {})", e));
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto roots = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && roots.rem; ++i) xcb_screen_next(&roots);
  if (!roots.rem) return shell::fail("no display found");
  const xcb_screen_t* screen = roots.data;

  std::vector<Rect> monitors = list_monitors(c, screen);
  const Rect m = monitors.front();

  xcb_generic_error_t* error = nullptr;
  CPtr<xcb_get_image_reply_t> reply(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(m.x),
                                        static_cast<std::int16_t>(m.y), static_cast<std::uint16_t>(m.width),
                                        static_cast<std::uint16_t>(m.height), ~0u),
                          &error),
      &std::free);
  if (!reply) {
    int code = error ? error->error_code : 0;
    std::free(error);
    return shell::fail(fmt::format("X11 GetImage failed (error {})", code));
  }

  const std::uint8_t depth = reply->depth;
  int bpp = 0, pad = 32;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) {
      bpp = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  const xcb_visualtype_t* visual = find_visual(screen, reply->visual ? reply->visual : screen->root_visual);
  if (!visual || (bpp != 16 && bpp != 24 && bpp != 32))
    return shell::fail(fmt::format("unsupported X11 pixel format (depth {}, {} bits per pixel)", depth, bpp));

  const std::size_t stride = ((m.width * static_cast<std::size_t>(bpp) + pad - 1) / pad) * pad / 8;
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  if (length < stride * m.height) return shell::fail("X11 image is shorter than its size");

  Image image{m.width, m.height, std::vector<std::uint8_t>(static_cast<std::size_t>(m.width) * m.height * 4)};
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const int bytes = bpp / 8;
  const std::uint32_t rm = visual->red_mask, gm = visual->green_mask, bm = visual->blue_mask;
  std::uint8_t* out = image.rgba.data();
  for (std::uint32_t y = 0; y < m.height; ++y) {
    const std::uint8_t* row = data + std::size_t(y) * stride;
    for (std::uint32_t x = 0; x < m.width; ++x, out += 4) {
      const std::uint8_t* p = row + std::size_t(x) * bytes;
      std::uint32_t v = 0;
      for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint32_t>(p[lsb ? k : bytes - 1 - k]) << (8 * k);
      out[0] = channel(v, rm);
      out[1] = channel(v, gm);
      out[2] = channel(v, bm);
      out[3] = 255;
    }
  }
  return image;
}

shell::Result<Image> capture_first_screen() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return capture_portal();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return shell::fail("no display found");
  return capture_x11(display);
}

std::array<std::uint32_t, 2> fitted_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kMaxImageWidth || height == 0) return {width, height};
  const auto box_h = static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * kMaxImageWidth / width);
  const double scale = std::min(double(kMaxImageWidth) / width, double(box_h) / height);
  auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * scale)));
  };
  return {side(width), side(height)};
}

namespace {

// Weights of one output sample over the input samples [first, first + count).
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> filter_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<Taps> taps(out);
  const double ratio = double(in) / out;
  const double widen = std::max(1.0, ratio);  // shrinking widens the kernel
  const double support = 1.0 * widen;
  for (std::uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(center - support));
    auto hi = static_cast<std::int64_t>(std::ceil(center + support));
    lo = std::clamp<std::int64_t>(lo, 0, in - 1);
    hi = std::clamp<std::int64_t>(hi, lo + 1, in);
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(lo);
    double sum = 0;
    for (std::int64_t i = lo; i < hi; ++i) {
      double d = std::abs((i + 0.5 - center) / widen);
      double w = d < 1.0 ? 1.0 - d : 0.0;
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {  // cannot happen for sane sizes; keep the nearest sample
      std::fill(t.weights.begin(), t.weights.end(), 0.f);
      t.weights[0] = 1.f;
      sum = 1;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

inline std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

Image resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width && height == image.height) return image;
  const std::uint32_t iw = image.width, ih = image.height;
  // Horizontal pass into floats, then vertical pass into bytes.
  std::vector<float> mid(static_cast<std::size_t>(width) * ih * 4);
  const auto htaps = filter_taps(iw, width);
  for (std::uint32_t y = 0; y < ih; ++y) {
    const std::uint8_t* row = image.rgba.data() + static_cast<std::size_t>(y) * iw * 4;
    float* dst = mid.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const Taps& t = htaps[x];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::uint8_t* p = row + (t.first + k) * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += t.weights[k] * p[ch];
      }
      std::memcpy(dst + std::size_t(x) * 4, acc, sizeof acc);
    }
  }
  Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const auto vtaps = filter_taps(ih, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = vtaps[y];
    std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = mid.data() + ((t.first + k) * static_cast<std::size_t>(width) + x) * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += t.weights[k] * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) dst[x * 4 + ch] = to_byte(acc[ch]);
    }
  }
  return out;
}

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp in the encoder, whose frame holds no C++ objects.
struct PngState {
  std::string* out = nullptr;
  std::string_view in;
  std::size_t offset = 0;
  char message[256] = {};
};

void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngState*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), length);
}

void png_read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->in.size() - state->offset < length) png_error(png, "PNG data ends early");
  std::memcpy(data, state->in.data() + state->offset, length);
  state->offset += length;
}

// libpng reports its errors by longjmp to here; nothing with a destructor lives in these frames.
bool write_png(png_structp png, png_infop info, const Image* image, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp)
  png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast compression with adaptive row filters: a screenshot goes out on every
  // gathering, so time matters more than the last few percent of size.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

bool read_png(png_structp png, png_infop info, Image* image, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): as write_png
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  // Everything becomes 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected PNG row size");
  image->width = w;
  image->height = h;
  image->rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  rows->resize(h);
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = image->rgba.data() + static_cast<std::size_t>(y) * w * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

shell::Result<std::string> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return shell::fail("invalid image size for PNG encoding");
  std::string out;
  PngState state;
  state.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_warn);
  if (!png) return shell::fail("cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return shell::fail("cannot start the PNG encoder");
  }
  png_set_write_fn(png, &state, png_write_bytes, nullptr);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  bool ok = write_png(png, info, &image, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) return shell::fail(fmt::format("PNG encoding failed: {}", state.message));
  return out;
}

shell::Result<Image> decode_png(std::string_view data) {
  PngState state;
  state.in = data;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_warn);
  if (!png) return shell::fail("cannot start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return shell::fail("cannot start the PNG decoder");
  }
  png_set_read_fn(png, &state, png_read_bytes);
  Image image;
  std::vector<png_bytep> rows;
  bool ok = read_png(png, info, &image, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return shell::fail(fmt::format("PNG decoding failed: {}", state.message));
  return image;
}

shell::Result<std::string> screen_answer(const Image& image) {
  auto [w, h] = fitted_size(image.width, image.height);
  auto png = encode_png(resize_triangle(image, w, h));
  if (!png) return shell::fail(png.error());
  return base64_encode(*png);
}

shell::Result<std::string> capture_screen() {
  auto image = capture_first_screen();
  if (!image) return shell::fail(image.error());
  return screen_answer(*image);
}

}  // namespace orva::desktop
