/*
 * Makes minisign key pairs and signed files for updater tests, and runs an HTTPS server as a child
 * process to serve a folder. One TestKey feeds both sides: its public half goes into the key file
 * or configuration text, and sign_file uses its secret half with the same id. SignOptions picks
 * the signature form or spoils one part of the result. HttpsFeed first runs openssl for its
 * certificate, then starts a Python script and waits for it to report its port, so url() means
 * something only after that.
 */
#pragma once
// Test-time keys, signatures and a local HTTPS feed. Nothing here is ever committed
// as a key: every key pair and certificate is made fresh in a temporary folder.
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "minisign.hpp"

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;

// The id is random and not derived from the key; a signature is tied to its key by carrying the
// same eight bytes.
struct TestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
};

inline TestKey make_key() {
  // sodium_init returns 1 when it has already run, so only a negative value is a failure and each
  // call may repeat it.
  if (sodium_init() < 0) std::abort();
  TestKey k;
  randombytes_buf(k.id.data(), k.id.size());
  crypto_sign_keypair(k.pk.data(), k.sk.data());
  return k;
}

inline std::string bytes_b64(const std::vector<std::uint8_t>& v) { return shell::minisign::base64_encode(v); }
inline std::string text_b64(const std::string& s) {
  return shell::minisign::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

inline std::string public_key_file(const TestKey& k) {
  // Algorithm tag, id, then key: 2 + 8 + 32 = 42 bytes, which become 56 base64 characters.
  std::vector<std::uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), k.id.begin(), k.id.end());
  raw.insert(raw.end(), k.pk.begin(), k.pk.end());
  return "untrusted comment: minisign public key " + shell::minisign::key_id_text(k.id) + "\n" + bytes_b64(raw) + "\n";
}
// The configuration's form: base64 of the two-line key file.
inline std::string pubkey_config(const TestKey& k) { return text_b64(public_key_file(k)); }

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = "timestamp:1766342400\tfile:package-1.3.0\tversion:1.3.0";
  // Borrowed, so the array must outlive the call to sign_file. The signature is still made with
  // the key's own secret half.
  const std::array<std::uint8_t, 8>* claimed_id = nullptr;  // a different id in the signature
  bool tamper_comment = false;                              // change the comment after signing
};

// Makes two signatures: the first covers the data or its digest, the second covers the first
// signature plus the trusted comment.
inline std::string sign_file(const TestKey& k, const std::vector<std::uint8_t>& data, SignOptions o = {}) {
  std::array<std::uint8_t, 64> digest{};
  const std::uint8_t* msg = data.data();
  std::size_t len = data.size();
  if (o.prehashed) {
    // The unkeyed 64-byte BLAKE2b digest is signed in place of the data, and the tag below becomes
    // ED instead of Ed to say so.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    msg = digest.data();
    len = digest.size();
  }
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, msg, len, k.sk.data());
  std::vector<std::uint8_t> blob = {'E', static_cast<std::uint8_t>(o.prehashed ? 'D' : 'd')};
  const auto& id = o.claimed_id ? *o.claimed_id : k.id;
  blob.insert(blob.end(), id.begin(), id.end());
  blob.insert(blob.end(), sig.begin(), sig.end());
  // The tag, the id and the "trusted comment: " prefix are not part of the signed bytes.
  std::vector<std::uint8_t> global_msg(sig.begin(), sig.end());
  global_msg.insert(global_msg.end(), o.trusted_comment.begin(), o.trusted_comment.end());
  std::vector<std::uint8_t> global(64);
  crypto_sign_detached(global.data(), nullptr, global_msg.data(), global_msg.size(), k.sk.data());
  // Edited after both signatures are made, so the first still holds and only the second no longer
  // matches.
  std::string comment = o.tamper_comment ? o.trusted_comment + " (edited)" : o.trusted_comment;
  return "untrusted comment: signature from minisign secret key\n" + bytes_b64(blob) + "\ntrusted comment: " + comment +
         "\n" + bytes_b64(global) + "\n";
}

// Waits for the program to end and returns its exit code, or -1 when it could not be started or
// was ended by a signal.
inline int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves `root` over HTTPS on 127.0.0.1 with a certificate made for this run.
class HttpsFeed {
 public:
  // The certificate and key go beside the served folder, not into it.
  explicit HttpsFeed(fs::path root) : root_(std::move(root)) {
    cert_ = root_.parent_path() / "feed-cert.pem";
    auto key = root_.parent_path() / "feed-key.pem";
    // The address is in subjectAltName because TLS clients match an IP address there. The
    // certificate signs itself, so ca_file() can serve as the client's trust root.
    ok_ = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout",
               key.string(), "-out", cert_.string()}) == 0;
    if (!ok_) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(UPDATER_TEST_DIR) + "/https_feed.py";
    std::vector<std::string> argv = {"python3", script, root_.string(), cert_.string(), key.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ok_ = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or a script that dies without printing
    // would leave fgets waiting forever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[32] = {0};
    ok_ = ok_ && f && fgets(line, sizeof line, f) != nullptr;
    if (f) fclose(f);
    // A line such as "43127\n" gives 43127; text that is not a number gives 0, which the next line
    // turns into a failure.
    port_ = ok_ ? static_cast<int>(std::strtol(line, nullptr, 10)) : 0;
    ok_ = ok_ && port_ > 0;
  }
  ~HttpsFeed() {
    // The check matters: kill with a pid of -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  std::string ca_file() const { return cert_.string(); }

 private:
  fs::path root_, cert_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace updater_test
