/*
 * Finds a newer release in a JSON manifest served over HTTPS, fetches its package, checks the
 * package's minisign signature and puts it in place of the program file. check hands the first
 * manifest that parses to read_manifest; the Update it yields goes to download and then install,
 * and both run verify before they hand out or write any bytes. Manifest and package both travel
 * through https_get, which drives libcurl with write_cb and a Transfer on its own stack. The
 * Updater's methods are const and keep no progress, so the caller carries the Update and the bytes
 * from one step to the next.
 */
#include "updater.hpp"

#include "shell/app.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace shell::updater {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// State that one curl_easy_perform shares with write_cb. The function pointers borrow https_get's
// arguments, so a Transfer must not outlive that call.
struct Transfer {
  const std::function<bool(std::string_view)>* on_data;
  const std::function<void(std::optional<std::uint64_t>)>* on_start;
  CURL* curl;
  bool started = false;
  bool aborted = false;
};

// libcurl calls this for each piece of the body; returning fewer bytes than it handed in ends the
// transfer with CURLE_WRITE_ERROR.
std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->started) {
    t->started = true;
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // on_start hears only of a 2xx answer, so the length of an error page never reaches the
    // caller.
    if (code >= 200 && code < 300 && t->on_start && *t->on_start) {
      // libcurl reports -1 for an unknown length, which becomes nullopt; a known 0 stays 0.
      curl_off_t len = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
      (*t->on_start)(len >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(len)) : std::nullopt);
    }
  }
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code >= 300) return size * n;  // error bodies are dropped; the status is reported
  if (!(*t->on_data)(std::string_view(data, size * n))) {
    // Lets https_get tell a stop asked for by on_data from a network error.
    t->aborted = true;
    return 0;
  }
  return size * n;
}

// Flushes the directory entry: fsync on a file alone does not promise that a rename survives a
// power loss.
Status fsync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  int rc = ::fsync(fd);
  // close may overwrite errno, so the value from fsync is kept first.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(fmt::format("{}: {}", dir.string(), std::strerror(err)));
  return {};
}

// A missing member and one that is not a string both come back empty, so read_manifest need only
// test for empty.
std::string text_member(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Status require_https(std::string_view url, std::string_view what) {
  if (!starts_with_nocase(url, "https://")) return fail(fmt::format("{} must use HTTPS: {}", what, url));
  return {};
}

// Blocks until the transfer ends. on_start runs at most once, ahead of the first on_data call or
// after an answer without a body. Both callbacks run before this returns, so they may capture the
// caller's locals by reference.
Status https_get(const std::string& url, const Options& options, const std::function<bool(std::string_view)>& on_data,
                 const std::function<void(std::optional<std::uint64_t>)>& on_start) {
  if (auto st = require_https(url, "the update address"); !st) return st;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return fail("could not start an HTTPS transfer");
  Transfer t{&on_data, &on_start, curl};
  // Starts empty, so that a buffer libcurl left untouched is recognised and curl_easy_strerror
  // supplies the text instead.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // HTTPS only, also after redirects: a plain-HTTP hop could swap the manifest.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // There is no limit on the total time. The transfer fails when it stays below 1 byte per second
  // for timeout_seconds (60 by default), so a slow but moving package can still finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.timeout_seconds);
  // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!options.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  // Tested before rc, because a refused chunk also leaves rc at CURLE_WRITE_ERROR.
  if (t.aborted) return fail(fmt::format("download of {} was cut short", url));
  if (rc != CURLE_OK) return fail(fmt::format("{}: {}", url, errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  if (code < 200 || code >= 300) return fail(fmt::format("{} answered HTTP {}", url, code));
  if (!t.started && on_start) on_start(0);
  return {};
}

// The version is compared before any package field is read, so an older release without a package
// for this platform counts as no update rather than an error.
Result<std::optional<Update>> read_manifest(const json& manifest, const SemVer& current, const std::string& platform) {
  if (!manifest.is_object()) return fail("the release manifest is not a JSON object");
  std::string version_text = text_member(manifest, "version");
  std::string_view v = version_text;
  if (v.starts_with('v')) v.remove_prefix(1);
  auto version = SemVer::parse(v);
  if (!version) return fail(fmt::format("the release manifest has no valid version: \"{}\"", version_text));
  if (!(*version > current)) return std::optional<Update>();  // same or older: never a downgrade

  Update u;
  u.current_version = current.to_string();
  // Stores the parsed form, not the manifest's text: "v1.3.0" becomes "1.3.0", which is what
  // require_signed_version compares against.
  u.version = version->to_string();
  u.date = text_member(manifest, "pub_date");
  u.body = text_member(manifest, "notes");
  u.raw = manifest;
  // Without "platforms", url and signature are read from the top level; once "platforms" is
  // present, the top level is no longer a fallback.
  const json* source = &manifest;
  if (auto p = manifest.find("platforms"); p != manifest.end()) {
    if (!p->is_object() || !p->contains(platform) || !(*p)[platform].is_object())
      return fail(fmt::format("the release manifest has no package for {}", platform));
    source = &(*p)[platform];
  }
  u.url = text_member(*source, "url");
  u.signature = text_member(*source, "signature");
  if (u.url.empty()) return fail("the release manifest names no package address");
  if (auto st = require_https(u.url, "the package address"); !st) return fail(st.error());
  if (u.signature.empty()) return fail("the release manifest carries no signature for the package");
  return std::optional<Update>(std::move(u));
}

// Every word with a version must match, not just the first: "version:1.3.0 version:9.9.9" fails
// for 1.3.0. version is expected without a leading v.
Status require_signed_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kKey = "version:";
  std::optional<std::string> named;
  std::size_t i = 0;
  while (i < trusted_comment.size()) {
    // For "version:1.3.0 file:p", end is 13, the word is "version:1.3.0" and the next search
    // starts at 14. Two separators in a row give an empty word, which is skipped.
    std::size_t end = trusted_comment.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = trusted_comment.size();
    auto word = trusted_comment.substr(i, end - i);
    i = end + 1;
    if (!word.starts_with(kKey) || word.size() == kKey.size()) continue;
    word.remove_prefix(kKey.size());
    if (word.starts_with('v')) word.remove_prefix(1);
    auto parsed = SemVer::parse(word);
    std::string text = parsed ? parsed->to_string() : std::string(word);
    if (text != version)
      return fail(fmt::format("the package is signed as version {} but the release manifest offers {}", text, version));
    named = text;
  }
  if (!named)
    return fail(
        fmt::format("the package signature names no version (its trusted comment needs \"version:{}\")", version));
  return {};
}

std::filesystem::path resolve_install_target(const Options& options) {
  if (!options.install_target.empty()) return options.install_target;
  std::error_code ec;
  const auto& self = program_path();
  // An AppImage runs from a mount of itself; $APPIMAGE names the image file. Both
  // variables are inherited by children, so they count only for a process inside the mount.
  const char* image = std::getenv("APPIMAGE");
  const char* mount = std::getenv("APPDIR");
  if (image && *image && mount && *mount && !self.empty()) {
    auto dir = std::filesystem::weakly_canonical(mount, ec);
    auto canonical_self = std::filesystem::weakly_canonical(self, ec);
    // Compares whole path components: a mount at /tmp/app holds /tmp/app/bin/x but not
    // /tmp/apple/x.
    bool inside =
        !dir.empty() &&
        std::mismatch(dir.begin(), dir.end(), canonical_self.begin(), canonical_self.end()).first == dir.end();
    if (inside && std::filesystem::is_regular_file(image, ec)) return image;
  }
  return self;
}

// install_target_ is computed from options_, so options_ must stay declared first in the class:
// members are built in declaration order.
Updater::Updater(Options options) : options_(std::move(options)), install_target_(resolve_install_target(options_)) {}

// An endpoint that is not HTTPS, cannot be fetched or is not JSON is passed over, and the last
// such error is returned if none is left. The first one that parses settles the result, even when
// read_manifest refuses it.
Result<std::optional<Update>> Updater::check(const SemVer& current) const {
  if (options_.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_error;
  for (const auto& endpoint : options_.endpoints) {
    if (auto st = require_https(endpoint, "the update endpoint"); !st) {
      last_error = st.error();
      continue;
    }
    std::string body;
    auto st = https_get(endpoint, options_, [&](std::string_view chunk) {
      body.append(chunk);
      return body.size() <= kMaxManifestBytes;
    });
    if (!st) {
      last_error = st.error();
      continue;
    }
    auto manifest = shell::parse_outside_json(body);
    if (manifest.is_discarded()) {
      last_error = fmt::format("{} is not a JSON release manifest", endpoint);
      continue;
    }
    return read_manifest(manifest, current, options_.platform);
  }
  return fail(last_error);
}

// The order matters: the trusted comment may be relied on only after minisign::verify has passed.
Status Updater::verify(const Update& update, const std::vector<std::uint8_t>& package) const {
  auto key = minisign::parse_public_key(options_.pubkey);
  if (!key) return fail("the configured update key is unusable: " + key.error());
  auto sig = minisign::parse_signature(update.signature);
  if (!sig) return fail(sig.error());
  if (auto st = minisign::verify(*key, *sig, package); !st) return st;
  return require_signed_version(sig->trusted_comment, update.version);
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update, const Progress& progress) const {
  std::vector<std::uint8_t> bytes;
  const std::uint64_t cap = options_.max_package_bytes;
  // Shared by both callbacks: the length callback cannot stop a transfer, so it sets this and the
  // next chunk is refused.
  bool too_large = false;
  auto st = https_get(
      update.url, options_,
      [&](std::string_view chunk) {
        // Tested before the insert, so bytes never outgrows cap: with 4000 of 4096 bytes held, a
        // chunk of 96 fits and one of 97 does not.
        if (too_large || bytes.size() + chunk.size() > cap) {
          too_large = true;
          return false;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        if (progress.chunk) progress.chunk(chunk.size());
        return true;
      },
      [&](std::optional<std::uint64_t> length) {
        // Refused before anything is kept; an honest length only sizes the buffer.
        if (length && *length > cap)
          too_large = true;
        else if (length)
          bytes.reserve(static_cast<std::size_t>(*length));
        if (progress.started) progress.started(length);
      });
  // Comes before st, whose message would only say that the download was cut short.
  if (too_large) return fail(fmt::format("the package at {} is larger than {} bytes", update.url, cap));
  if (!st) return fail(st.error());
  if (auto v = verify(update, bytes); !v) return fail(v.error());
  if (progress.finished) progress.finished();
  return bytes;
}

Status Updater::install(const Update& update, const std::vector<std::uint8_t>& package) const {
  if (auto v = verify(update, package); !v) return v;
  const auto& target = install_target_;
  if (target.empty()) return fail("the program's own file could not be found");
  return replace_file_atomically(target, package);
}

// The temporary file sits in the target's own directory because rename cannot cross file systems.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  mode_t mode = 0755;
  struct stat st {};
  // The mask drops the file type bits: 0100750 becomes 0750. A target that does not exist yet gets
  // 0755.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // mkostemp replaces the X characters in place, so from then on tmpl holds the real name.
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  auto abandon = [&](std::string what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(fmt::format("{}: {}", what, std::strerror(err)));
  };
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(tmpl);
    }
    done += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so without this the new program could not be
  // executed.
  if (::fchmod(fd, mode) != 0) return abandon(tmpl);
  if (::fsync(fd) != 0) return abandon(tmpl);
  // close can report a late write error. abandon would close the descriptor a second time, so
  // cleanup is done by hand here.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(fmt::format("{}: {}", tmpl, std::strerror(err)));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail(fmt::format("{}: {}", target.string(), std::strerror(err)));
  }
  // The new file is already in place here, so an error from this step does not mean the old one is
  // still there.
  return fsync_dir(dir);
}

}  // namespace shell::updater
