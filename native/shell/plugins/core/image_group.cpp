#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>
#include <fstream>

#include "command_name.hpp"
#include "core_plugins.hpp"
#include "dialog_plugin.hpp"
#include "plugin_args.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace shell::core {

namespace {

// The pixels are answered as a JSON list of numbers, which takes some sixteen bytes a
// pixel byte while it is built and sent: larger pictures are refused, not answered.
constexpr std::size_t kMaxRgbaAnswerBytes = std::size_t{1} << 22;  // 1024 x 1024

Result<std::vector<std::uint8_t>> read_bytes(const json& args, const std::string& command, const char* key) {
  plugin_args::Reader r(args, command);
  const json* v = r.required(key);
  if (!r.ok()) return fail(r.error());
  if (!v->is_array()) return fail(invalid_args(command, key, invalid_type(*v, "a sequence")));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail(invalid_args(command, key, fmt::format("invalid value: {}, expected u8", describe_json_value(b))));
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

class ImageGroup : public Plugin {
 public:
  std::string name() const override { return "image"; }
  bool on_invoke(AppHandle& app, Invoke& invoke) override {
    const auto command = command_of(invoke.message);
    const auto& r = invoke.resolver;
    const json& a = invoke.message.args;
    auto keep = [&](Image image) { r.resolve(app.add_resource(std::make_shared<Image>(std::move(image)))); };

    if (command == "new") {
      auto rgba = read_bytes(a, command, "rgba");
      if (!rgba) return r.reject(rgba.error()), true;
      plugin_args::Reader args(a, command);
      auto w = args.u32("width");
      auto h = args.u32("height");
      if (!args.ok()) return r.reject(args.error()), true;
      if (static_cast<std::uint64_t>(*w) * *h * 4 != rgba->size())
        return r.reject(fmt::format("{} bytes are not {}x{} RGBA pixels", rgba->size(), *w, *h)), true;
      return keep({*w, *h, std::move(*rgba)}), true;
    }
    if (command == "from_bytes") {
      auto bytes = read_bytes(a, command, "bytes");
      if (!bytes) return r.reject(bytes.error()), true;
      auto image = decode_image(*bytes);
      return image ? keep(std::move(*image)) : r.reject(image.error()), true;
    }
    if (command == "from_path") {
      plugin_args::Reader args(a, command);
      auto path = args.text("path");
      if (!args.ok()) return r.reject(args.error()), true;
      // Like the file-system plug-in: only files the user picked.
      if (auto picked = dialog::PickedPaths::of(app); !picked || !picked->contains(*path))
        return r.reject("forbidden path: " + *path), true;
      std::ifstream in(*path, std::ios::binary);
      if (!in) return r.reject(fmt::format("failed to open file at path: {}", *path)), true;
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      auto image = decode_image(bytes);
      return image ? keep(std::move(*image)) : r.reject(image.error()), true;
    }
    if (command == "rgba" || command == "size") {
      plugin_args::Reader args(a, command);
      auto rid = args.u32("rid");
      if (!args.ok()) return r.reject(args.error()), true;
      auto image = app.resource<Image>(*rid);
      if (!image) return r.reject(fmt::format("resource id {} is invalid", *rid)), true;
      if (command == "rgba") {
        if (image->rgba.size() > kMaxRgbaAnswerBytes)
          return r.reject(fmt::format("the image of {}x{} pixels is too large to answer as RGBA ({} bytes, at most {})",
                                      image->width, image->height, image->rgba.size(), kMaxRgbaAnswerBytes)),
                 true;
        return r.resolve(json(image->rgba)), true;
      }
      return r.resolve({{"width", image->width}, {"height", image->height}}), true;
    }
    return false;
  }
};

class ResourcesGroup : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  bool on_invoke(AppHandle& app, Invoke& invoke) override {
    if (command_of(invoke.message) != "close") return false;
    plugin_args::Reader args(invoke.message.args, "close");
    auto rid = args.u32("rid");
    if (!args.ok()) return invoke.resolver.reject(args.error()), true;
    if (!app.close_resource(*rid)) return invoke.resolver.reject(fmt::format("resource id {} is invalid", *rid)), true;
    invoke.resolver.resolve(nullptr);
    return true;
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
