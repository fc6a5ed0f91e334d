#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>
#include <fstream>

#include "core_plugins.hpp"
#include "dialog_plugin.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace shell::core {

namespace {

// The pixels are answered as a JSON list of numbers, which takes some sixteen bytes a
// pixel byte while it is built and sent: larger pictures are refused, not answered.
constexpr std::size_t kMaxRgbaAnswerBytes = std::size_t{1} << 22;  // 1024 x 1024

// A list of byte values under `key`, each from 0 to 255.
std::optional<std::vector<std::uint8_t>> read_bytes(plugin_args::Reader& args, std::string_view key) {
  const json* v = args.required(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    args.fail(key, invalid_type(*v, "a sequence"));
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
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
           keep(app, call, decode_image(*bytes));
         }},
        {"from_path", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto path = args.text("path");
           if (!args.ok()) return call.resolver.reject(args.error());
           // Like the file-system plug-in: only files the user picked.
           if (auto picked = dialog::PickedPaths::of(app); !picked || !picked->contains(*path))
             return call.resolver.reject("forbidden path: " + *path);
           std::ifstream in(*path, std::ios::binary);
           if (!in) return call.resolver.reject(fmt::format("failed to open file at path: {}", *path));
           std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
           keep(app, call, decode_image(bytes));
         }},
        {"rgba", Runs::off_ui_thread,
         [](ImageGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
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
    if (!args.ok()) return call.resolver.reject(args.error()), nullptr;
    auto image = app.resource<Image>(*rid);
    if (!image) call.resolver.reject(fmt::format("resource id {} is invalid", *rid));
    return image;
  }
};

class ResourcesGroup : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  std::optional<Command> command(std::string_view command) override {
    static constexpr Handler<ResourcesGroup> commands[] = {
        {"close", Runs::off_ui_thread,
         [](ResourcesGroup&, AppHandle& app, Invoke& call, plugin_args::Reader& args) {
           auto rid = args.u32("rid");
           if (!args.ok()) return call.resolver.reject(args.error());
           if (!app.close_resource(*rid)) return call.resolver.reject(fmt::format("resource id {} is invalid", *rid));
           call.resolver.resolve(nullptr);
         }},
    };
    return find_handler(commands, *this, command);
  }
};

}  // namespace

Result<Image> decode_image(const std::vector<std::uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
            gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
  if (!ok) {
    std::string m = error ? error->message : "unrecognised image";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(m);
  }
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pb) {
    g_object_unref(loader);
    return fail("unrecognised image");
  }
  GdkPixbuf* rgba =
      gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  Image out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    out.rgba.insert(out.rgba.end(), px + y * stride, px + y * stride + out.width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return out;
}

std::unique_ptr<Plugin> image_group() { return std::make_unique<ImageGroup>(); }
std::unique_ptr<Plugin> resources_group() { return std::make_unique<ResourcesGroup>(); }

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
