#pragma once
// The shell's own command groups the page reaches as "plugin:app|...", "plugin:path|...",
// "plugin:window|...", "plugin:webview|...", "plugin:image|..." and "plugin:resources|...".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

typedef struct _GtkWindow GtkWindow;

namespace shell::core {

// The version of this shell itself (what "plugin:app|shell_version" answers).
inline constexpr const char* kShellVersion = "1.0.0";

// The six groups, to register with Builder::core_plugin.
std::vector<std::unique_ptr<Plugin>> plugins();

std::unique_ptr<Plugin> app_group();
std::unique_ptr<Plugin> path_group();
std::unique_ptr<Plugin> window_group();
std::unique_ptr<Plugin> webview_group();
std::unique_ptr<Plugin> image_group();
std::unique_ptr<Plugin> resources_group();

// Answers one read-only window command about `window` (UI thread); none for other commands.
std::optional<Result<json>> window_query(GtkWindow* window, std::string_view command, const json& args);

// An image the page holds by rid: width x height RGBA pixels.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
// Decodes PNG, JPEG and the other formats gdk-pixbuf knows, into RGBA.
// Pictures the page hands in are refused above these, the pixels before they are decoded
// (from the header): 25 megapixels take 100 MB as RGBA.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxImagePixels = 25'000'000;

Result<Image> decode_image(const std::vector<std::uint8_t>& bytes);

}  // namespace shell::core
