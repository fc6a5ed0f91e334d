#pragma once
// A secure vault: records kept in libsodium's guarded memory and saved as an
// encrypted snapshot under a key derived from a password with Argon2id, whose
// salt lives in one file. Secrets never reach a log line or an error text.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "shell/plugin.hpp"

namespace shell::plugins {

// Bytes on their own guarded pages: no access while idle, zeroed when released.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size);
  GuardedBytes(std::span<const std::uint8_t> bytes);
  GuardedBytes(GuardedBytes&& other) noexcept;
  GuardedBytes& operator=(GuardedBytes&& other) noexcept;
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes();

  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Opens the pages for the duration of `fn`.
  template <class F>
  decltype(auto) read(F&& fn) const {
    Open open(*this, false);
    return fn(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data_), size_));
  }
  template <class F>
  decltype(auto) write(F&& fn) {
    Open open(*this, true);
    return fn(std::span<std::uint8_t>(static_cast<std::uint8_t*>(data_), size_));
  }

 private:
  struct Open {
    Open(const GuardedBytes& b, bool writable);
    ~Open();
    const GuardedBytes& bytes;
  };
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class VaultPlugin : public Plugin {
 public:
  explicit VaultPlugin(std::filesystem::path salt_path);
  ~VaultPlugin() override;
  std::string name() const override { return "vault"; }
  Status initialize(AppHandle& app, const json& config) override;
  std::optional<Command> command(std::string_view command) override;

  const std::filesystem::path& salt_path() const { return salt_path_; }
  // Argon2id over the password with the salt of the salt file (created on first use).
  Result<GuardedBytes> derive_key(std::span<const std::uint8_t> password) const;

  // The vault's operations; `snapshot` names the snapshot file.
  Status open(const std::filesystem::path& snapshot, std::span<const std::uint8_t> password);
  Status insert(const std::filesystem::path& snapshot, const std::string& key, std::span<const std::uint8_t> value);
  Result<std::optional<std::vector<std::uint8_t>>> get(const std::filesystem::path& snapshot, const std::string& key);
  Status remove(const std::filesystem::path& snapshot, const std::string& key);
  Status save(const std::filesystem::path& snapshot);
  Status close(const std::filesystem::path& snapshot);
  // The snapshot file a page names, inside the vault's folder.
  Result<std::filesystem::path> resolve(const std::string& path) const;

 private:
  struct Snapshot;
  std::filesystem::path salt_path_;
  std::filesystem::path base_dir_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::unique_ptr<Snapshot>> open_;
};

}  // namespace shell::plugins
