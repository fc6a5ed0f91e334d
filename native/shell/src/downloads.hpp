#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The file name a page suggested, made safe to create in a folder: no folder
// part, no control characters, not hidden and never empty.
std::string safe_download_name(std::string_view suggested);

// Where a download named `suggested` goes in `folder`: the safe name, or
// "name (2).ext", "name (3).ext"... while `taken` says a path is in use.
std::filesystem::path download_path(const std::filesystem::path& folder, std::string_view suggested,
                                    const std::function<bool(const std::filesystem::path&)>& taken);

// The user's download folder: the desktop's own (XDG "DOWNLOAD"), else ~/Downloads.
std::filesystem::path user_download_folder();

// Saves every download of the context's pages into the user's download folder,
// never over an existing file.
void attach_downloads(WebKitWebContext* context);

}  // namespace shell
