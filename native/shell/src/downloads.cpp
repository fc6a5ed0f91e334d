/*
 * Saves what pages download into the user's folder under a cleaned, unused name. A context's
 * "download-started" signal connects three handlers to each download; the one that decides the
 * destination creates the folder, picks the path and gives it to WebKit as a URI, or cancels.
 * Choosing the name is kept free of WebKit and of the disk, since the caller passes in the test
 * for a path in use.
 */
#include "downloads.hpp"

#include <glib/gstdio.h>

#include "shell/log.hpp"

namespace shell {

std::string safe_download_name(std::string_view suggested) {
  // Only the last path component counts: a name like "../../.bashrc" must stay in the folder.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  // Works on unsigned bytes, so the bytes of a UTF-8 letter, all 0x80 or above, pass unchanged.
  // "a\nb" becomes "a_b".
  for (unsigned char c : suggested) name += (c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path download_path(const std::filesystem::path& folder, std::string_view suggested,
                                    const std::function<bool(const std::filesystem::path&)>& taken) {
  const std::string name = safe_download_name(suggested);
  std::filesystem::path first = folder / name;
  if (!taken(first)) return first;
  // Only the last extension is kept apart: "notes.tar.gz" becomes "notes.tar (2).gz".
  const auto dot = name.rfind('.');
  // A name without a dot is all stem: "notes" becomes "notes (2)".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::filesystem::path next = folder / fmt::format("{} ({}){}", stem, n, ext);
    if (!taken(next)) return next;
  }
}

std::filesystem::path user_download_folder() {
  const char* home = g_get_home_dir();
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // An unset download folder reads as the home folder itself on some systems.
  if (special && *special && (!home || std::string_view(special) != home)) return special;
  return std::filesystem::path(home ? home : ".") / "Downloads";
}

namespace {

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const std::filesystem::path folder = user_download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    log::warn("shell::downloads", "download refused: {} cannot be created", folder.string());
    webkit_download_cancel(download);
    return TRUE;
  }
  std::error_code error;
  auto path = download_path(folder, suggested ? suggested : "", [&](const std::filesystem::path& p) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as in
    // use.
    return std::filesystem::exists(std::filesystem::symlink_status(p, error));
  });
  // Null for a path that is not absolute, such as the "./Downloads" that a missing home folder
  // leads to; the download is then cancelled.
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // A file may appear between the check above and the write. With overwriting off, WebKit fails
  // the download instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_finished(WebKitDownload* download, gpointer) {
  const char* destination = webkit_download_get_destination(download);
  log::info("shell::downloads", "saved {}", destination ? destination : "");
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
  log::warn("shell::downloads", "download failed: {}", error ? error->message : "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void attach_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell
