/*
 * Turns byte lists or picked files into RGBA pixels, keeps them as app resources and lets the page
 * ask about them by rid. Encoded pictures go through decode_and_keep to decode_image, which reads
 * the size from the header and gives up on too many pixels before decoding; raw pixels go straight
 * to keep. Later commands find the image again through held, and the resources group's close gives
 * the rid up. The groups hold no state of their own: what is shared lies in the app's resources.
 * The list of all six core groups is also put together here.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core_plugins.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/picked_paths.hpp"

namespace shell::core {

namespace {

// The pixels are answered as a JSON list of numbers, which takes some sixteen bytes a
// pixel byte while it is built and sent: larger pictures are refused, not answered.
constexpr std::size_t kMaxRgbaAnswerBytes = std::size_t{1} << 22;  // 1024 x 1024

// Shifting by 20 turns bytes into MiB, so a bound of 16 << 20 is printed as 16.
std::string too_many_bytes(std::uint64_t size) {
  return fmt::format("the image file of {} bytes is larger than {} MiB", size, kMaxImageFileBytes >> 20);
}

// Reads the file's bytes with `read`, decodes them and keeps the image (off the UI thread, as
// these commands declare).
void decode_and_keep(AppHandle& app, Invoke& call, const std::function<Result<std::vector<std::uint8_t>>()>& read);

// A list of byte values under `key`, each from 0 to 255.
std::optional<std::vector<std::uint8_t>> read_bytes(plugin_args::Reader& args, std::string_view key) {
  // When nothing is returned the reason is recorded in args, so callers check args.ok() before
  // they dereference the result.
  const json* v = args.required(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    args.fail(key, invalid_type(*v, "a sequence"));
    return std::nullopt;
  }
  // Checked before the reserve and the loop, so an overlong list costs no further memory. The
  // bound also holds for raw pixels given to "new".
  if (v->size() > kMaxImageFileBytes) {
    args.fail(key, too_many_bytes(v->size()));
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    // The range is tested on the wide integer, before the narrowing cast: 300 would otherwise
    // become 44. A number with a fraction part, even 1.0, is refused too.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
      args.fail(key, fmt::format("invalid value: {}, expected u8", describe_json_value(b)));
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

class ImageGroup : public Plugin {
 public:
  std::string name() const override { return "image"; }
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<ImageGroup> commands[] = {
        {"new", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           // The three arguments are read before the one check, and dereferenced only after it.
           auto rgba = read_bytes(args, "rgba");
           auto w = args.u32("width");
           auto h = args.u32("height");
           if (!args.ok()) return call.resolver.reject(args.error());
           if (static_cast<std::uint64_t>(*w) * *h * 4 != rgba->size())
             return call.resolver.reject(fmt::format("{} bytes are not {}x{} RGBA pixels", rgba->size(), *w, *h));
           keep(app, call, Image{*w, *h, std::move(*rgba)});
         }},
        {"from_bytes", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto bytes = read_bytes(args, "bytes");
           if (!args.ok()) return call.resolver.reject(args.error());
           // Moving the list out avoids a copy and needs the lambda to be mutable. It can deliver
           // the bytes just once, which is enough because decode_and_keep calls read a single
           // time.
           decode_and_keep(app, call, [bytes = std::move(*bytes)]() mutable -> Result<std::vector<std::uint8_t>> {
             return std::move(bytes);
           });
         }},
        {"from_path", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto path = args.text("path");
           if (!args.ok()) return call.resolver.reject(args.error());
           // Like the file-system plug-in: only files the user picked.
           if (auto picked = PickedPaths::of(app); !picked || !picked->contains(*path))
             return call.resolver.reject("forbidden path: " + *path);
           decode_and_keep(app, call, [path = *path]() -> Result<std::vector<std::uint8_t>> {
             std::ifstream in(path, std::ios::binary);
             if (!in) return fail(fmt::format("failed to open file at path: {}", path));
             // With an error code file_size does not throw. If the size cannot be told, the check
             // is passed over and the bound in the read loop still applies.
             std::error_code ec;
             if (auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxImageFileBytes)
               return fail(too_many_bytes(size));
             // Read no further than the bound, also when the file grows after a size check.
             std::vector<std::uint8_t> bytes;
             char buf[65536];
             // The last read usually comes up short and counts as failed, yet it has delivered
             // bytes, which gcount tells. A file of 70000 bytes gives 65536, then 4464, then 0,
             // which ends the loop.
             while (in.read(buf, sizeof buf) || in.gcount() > 0) {
               bytes.insert(bytes.end(), buf, buf + in.gcount());
               // Tested after each part, so the list passes the bound by at most one buffer.
               if (bytes.size() > kMaxImageFileBytes) return fail(too_many_bytes(bytes.size()));
             }
             return bytes;
           });
         }},
        {"rgba", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           // When nothing comes back, held has already rejected the call, so the handler must not
           // answer again.
           auto image = held(app, call, args);
           if (!image) return;
           if (image->rgba.size() > kMaxRgbaAnswerBytes)
             return call.resolver.reject(
                 fmt::format("the image of {}x{} pixels is too large to answer as RGBA ({} bytes, at most {})",
                             image->width, image->height, image->rgba.size(), kMaxRgbaAnswerBytes));
           call.resolver.resolve(json(image->rgba));
         }},
        {"size", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           if (auto image = held(app, call, args))
             call.resolver.resolve({{"width", image->width}, {"height", image->height}});
         }},
    };
    return find_handler(commands, *this, command);
  }

 private:
  // Keeps the image as a resource and answers its rid.
  static void keep(AppHandle& app, Invoke& call, Result<Image> image) {
    if (!image) return call.resolver.reject(image.error());
    call.resolver.resolve(app.add_resource(std::make_shared<Image>(std::move(*image))));
  }

  // The image under `rid`; the call is answered with the failure when there is none.
  static std::shared_ptr<Image> held(AppHandle& app, Invoke& call, plugin_args::Reader& args) {
    auto rid = args.u32("rid");
    // The comma rejects the call first and then makes nullptr the value returned.
    if (!args.ok()) return call.resolver.reject(args.error()), nullptr;
    // The shared_ptr keeps the pixels alive until this handler is done, even if the rid is closed
    // meanwhile.
    auto image = app.resource<Image>(*rid);
    if (!image) call.resolver.reject(fmt::format("resource id {} is invalid", *rid));
    return image;
  }
};

// The inner lambda is called on the spot, so a failed read and a failed decode leave by the same
// Result and are rejected in one place. The encoded bytes are freed when it returns, before the
// image is stored.
void decode_and_keep(AppHandle& app, Invoke& call, const std::function<Result<std::vector<std::uint8_t>>()>& read) {
  auto image = [&]() -> Result<Image> {
    auto bytes = read();
    if (!bytes) return fail(bytes.error());
    return decode_image(*bytes);
  }();
  if (!image) return call.resolver.reject(image.error());
  call.resolver.resolve(app.add_resource(std::make_shared<Image>(std::move(*image))));
}

class ResourcesGroup : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<ResourcesGroup> commands[] = {
        {"close", Runs::off_ui_thread,
         [](ResourcesGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto rid = args.u32("rid");
           if (!args.ok()) return call.resolver.reject(args.error());
           // A rid that was closed before fails like one that never existed.
           if (!app.close_resource(*rid)) return call.resolver.reject(fmt::format("resource id {} is invalid", *rid));
           call.resolver.resolve(nullptr);
         }},
    };
    return find_handler(commands, *this, command);
  }
};

}  // namespace

Result<Image> decode_image(const std::vector<std::uint8_t>& bytes) {
  // Repeated here because the function is public and may be called without the readers above,
  // which have their own check.
  if (bytes.size() > kMaxImageFileBytes) return fail(too_many_bytes(bytes.size()));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The header comes first: its size is known before any pixel is decoded, and a picture of
  // too many pixels is given up there (the bytes are fed in parts until it is known).
  struct Size {
    // Two gint values multiplied can pass 32 bits, so the product is formed in 64.
    std::uint64_t width = 0, height = 0;
    bool known = false;
  } size;
  // The plus turns the lambda into a plain function pointer, as G_CALLBACK needs. It can capture
  // nothing, so the size travels through the user data pointer.
  auto on_size = +[](GdkPixbufLoader* l, gint w, gint h, gpointer p) {
    auto& s = *static_cast<Size*>(p);
    s = {static_cast<std::uint64_t>(std::max(w, 0)), static_cast<std::uint64_t>(std::max(h, 0)), true};
    // A size of nothing makes the reader give up before it allocates (and clears) the pixels.
    if (s.width * s.height > kMaxImagePixels) gdk_pixbuf_loader_set_size(l, 0, 0);
  };
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &size);
  auto too_many_pixels = [&] { return size.known && size.width * size.height > kMaxImagePixels; };
  GError* error = nullptr;
  bool ok = true;
  constexpr std::size_t kPart = 4096;  // as gdk_pixbuf_get_file_info reads a header
  for (std::size_t at = 0; ok && at < bytes.size() && !too_many_pixels();) {
    // Parts of 4096 bytes go in until the size is known, then the rest in one write. With 10000
    // bytes and a size known after the first part, the writes are 4096 and 5904 bytes.
    const std::size_t n = size.known ? bytes.size() - at : std::min(kPart, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, n, &error);
    at += n;
  }
  // The loader holds back a short start until close: the size may be known only there.
  if (!too_many_pixels()) ok = ok && gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
  // Asked again because the close above may have been what announced the size. An error raised by
  // the zero size is dropped in favour of the message with the real size.
  if (too_many_pixels()) {
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(
        fmt::format("the image of {}x{} pixels has more than {} pixels", size.width, size.height, kMaxImagePixels));
  }
  if (!ok) {
    // The text is copied before the error is freed. A failure without an error gets the fixed
    // wording.
    std::string m = error ? error->message : "unrecognised image";
    if (error) g_error_free(error);
    // A loader has to be closed before its last reference is dropped.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(m);
  }
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pb) {
    g_object_unref(loader);
    return fail("unrecognised image");
  }
  // The loader owns pb, so one branch takes a reference and the other makes a new pixbuf. Either
  // way rgba is ours to release below. The added alpha is opaque, as no colour is made
  // transparent.
  GdkPixbuf* rgba =
      gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  Image out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // A row may be longer in memory than its pixels, so rows are copied one at a time by stride and
  // just width x 4 bytes are taken of each.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    out.rgba.insert(out.rgba.end(), px + std::size_t(y) * stride,
                    px + std::size_t(y) * stride + std::size_t(out.width) * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return out;
}

std::unique_ptr<Plugin> image_group() { return std::make_unique<ImageGroup>(); }
std::unique_ptr<Plugin> resources_group() { return std::make_unique<ResourcesGroup>(); }

// The entries are pushed one by one because an initializer list would have to copy the
// unique_ptrs.
std::vector<std::unique_ptr<Plugin>> plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(app_group());
  out.push_back(path_group());
  out.push_back(window_group());
  out.push_back(webview_group());
  out.push_back(image_group());
  out.push_back(resources_group());
  return out;
}

}  // namespace shell::core
