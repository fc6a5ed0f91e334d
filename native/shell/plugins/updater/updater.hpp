#pragma once
// Update check against a static release manifest, package download, signature
// check and installation that replaces the program file for its next start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minisign.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/semver.hpp"

namespace shell::updater {

struct Options {
  std::vector<std::string> endpoints;  // HTTPS addresses of "latest.json"
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string platform = "linux-x86_64";
  std::filesystem::path install_target;  // empty: the running program's file
  std::string ca_file;                   // extra trust anchors (test builds only)
  std::string user_agent;                // empty: the transfer library's own
  long timeout_seconds = 60;
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;  // the server's word on a length is not taken
};

struct Update {
  std::string current_version;
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;  // the manifest's text: a signature file or its base64
  json raw;
};

// Download progress: the length announced by the server (if any) once, then each chunk's size.
struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> finished;
};

// Fails unless the address uses HTTPS.
Status require_https(std::string_view url, std::string_view what);

// GET over HTTPS only (redirects too); the body is handed out in chunks.
Status https_get(const std::string& url, const Options& options, const std::function<bool(std::string_view)>& on_data,
                 const std::function<void(std::optional<std::uint64_t>)>& on_start = {});

// The release described by a manifest, or none when it is not newer than `current`.
Result<std::optional<Update>> read_manifest(const json& manifest, const SemVer& current, const std::string& platform);

// The manifest is not signed, only the package is: the signature's trusted comment must
// name the version the manifest offers ("version:1.3.0" among its words), or an old
// signed package could be offered under a newer number.
Status require_signed_version(std::string_view trusted_comment, std::string_view version);

// The file an install replaces: the configured target, else the AppImage this process
// runs from ($APPIMAGE, only while the running file lies inside its mount, $APPDIR),
// else the running program's file. Empty when none can be found.
std::filesystem::path resolve_install_target(const Options& options);

class Updater {
 public:
  explicit Updater(Options options);

  Result<std::optional<Update>> check(const SemVer& current) const;
  // The package bytes, returned only once their signature verified.
  Result<std::vector<std::uint8_t>> download(const Update& update, const Progress& progress = {}) const;
  // Verifies again, then replaces the install target atomically.
  Status install(const Update& update, const std::vector<std::uint8_t>& package) const;

  Status verify(const Update& update, const std::vector<std::uint8_t>& package) const;
  // Resolved once, when the updater is made: after an install the running file is gone.
  const std::filesystem::path& install_target() const { return install_target_; }
  const Options& options() const { return options_; }

 private:
  Options options_;
  std::filesystem::path install_target_;
};

// Writes `bytes` beside `target`, flushes it to disk, then renames it over the target,
// so the target is either the old file or the complete new one. Keeps the old mode.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace shell::updater
