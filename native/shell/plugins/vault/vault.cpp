/*
 * Keeps named byte records in guarded memory and stores them as one encrypted file per snapshot. A
 * command goes through over_snapshot, which resolves the path, runs the command's own step, wipes
 * secrets from the call and answers. open derives the key from the password and the salt file,
 * decrypts, and puts the result in open_ under the resolved path; insert, get, remove and save
 * fail until then. Changes stay in memory until save writes them. mutex_ guards open_ and its
 * records. The plugin's initialize must come first, since it sets up libsodium.
 */
#include "vault.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "shell/args.hpp"
#include "shell/runtime.hpp"

namespace shell::plugins {

// ---- guarded memory ----

GuardedBytes::GuardedBytes(std::size_t size) : size_(size) {
  // An empty buffer still gets one byte while size_ stays 0, so a null data_ means just one thing:
  // moved from.
  data_ = sodium_malloc(size ? size : 1);
  if (!data_) throw std::bad_alloc();
  // sodium_malloc fills new memory with a junk pattern, so it is zeroed while still writable and
  // then locked.
  sodium_memzero(data_, size ? size : 1);
  sodium_mprotect_noaccess(data_);
}

GuardedBytes::GuardedBytes(std::span<const std::uint8_t> bytes) : GuardedBytes(bytes.size()) {
  // The delegated constructor leaves the pages locked, so the copy has to go through write.
  write([&](std::span<std::uint8_t> out) {
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  });
}

// Only the pointer moves, so the pages keep their protection and the source's destructor finds
// nothing to free.
GuardedBytes::GuardedBytes(GuardedBytes&& o) noexcept : data_(o.data_), size_(o.size_) {
  o.data_ = nullptr;
  o.size_ = 0;
}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& o) noexcept {
  if (this != &o) {
    if (data_) sodium_free(data_);
    data_ = o.data_;
    size_ = o.size_;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

// sodium_free zeroes the pages before it gives them back.
GuardedBytes::~GuardedBytes() {
  if (data_) sodium_free(data_);
}

// Unlocks the pages for as long as this object lives; a moved-from buffer has none and is skipped.
// No count of openers is kept: the first Open to end locks the pages for all, so two must not
// overlap on one buffer, whether nested or on two threads.
GuardedBytes::Open::Open(const GuardedBytes& b, bool writable) : bytes(b) {
  if (!b.data_) return;
  if (writable)
    sodium_mprotect_readwrite(b.data_);
  else
    sodium_mprotect_readonly(b.data_);
}
GuardedBytes::Open::~Open() {
  if (bytes.data_) sodium_mprotect_noaccess(bytes.data_);
}

// ---- snapshots ----

namespace {

// Starts each snapshot file and is also authenticated as associated data, so save and open must
// use the same bytes.
constexpr unsigned char kMagic[8] = {'S', 'H', 'V', 'A', 'U', 'L', 'T', '1'};
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  // The result is not checked here: if the folder is missing, the write below fails and gives the
  // reason.
  std::filesystem::create_directories(path.parent_path(), ec);
  // A new file beside it, on disk before it is renamed over the old: a crash leaves one or the other whole.
  GError* error = nullptr;
  if (!g_file_set_contents_full(
          path.c_str(), reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
          static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0600,
          &error)) {
    std::string why = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(fmt::format("cannot write {}: {}", path.string(), why));
  }
  return {};
}

// The file's bytes, or nothing when it does not exist. Any other failure is an error:
// treating an unreadable salt or snapshot as absent would overwrite it.
Result<std::optional<std::vector<std::uint8_t>>> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::vector<std::uint8_t>>{};
    return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
  }
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may change errno.
      int e = errno;
      ::close(fd);
      return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(e)));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return std::optional(std::move(out));
}

// Writes the low byte first whatever the machine's byte order, and moves p on by four: 258 becomes
// 2, 1, 0, 0. The caller must have left room.
void put_u32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
}
// Reads what put_u32 wrote and cuts it off the front of s. With fewer than four bytes left, s is
// untouched.
bool get_u32(std::span<const std::uint8_t>& s, std::uint32_t& v) {
  if (s.size() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(s[i]) << (8 * i);
  s = s.subspan(4);
  return true;
}

}  // namespace

// One opened vault file. The key is kept so that save can encrypt again without the password.
struct VaultPlugin::Snapshot {
  GuardedBytes key{kKeyBytes};
  std::map<std::string, GuardedBytes> records;
};

VaultPlugin::VaultPlugin(std::filesystem::path salt_path)
    : salt_path_(std::move(salt_path)), base_dir_(salt_path_.parent_path()) {}
VaultPlugin::~VaultPlugin() = default;

Status VaultPlugin::initialize(AppHandle&, const json&) {
  if (sodium_init() < 0) return fail("the vault's cryptography library could not be initialised");
  if (salt_path_.empty()) return fail("the vault needs a salt file");
  return {};
}

Result<GuardedBytes> VaultPlugin::derive_key(std::span<const std::uint8_t> password) const {
  // The salt file belongs to the whole vault, so one password gives the same key for each
  // snapshot. Only a missing file leads to a new salt; one of the wrong length is refused, because
  // a replacement would change the key and existing snapshots would not decrypt.
  std::vector<std::uint8_t> salt;
  auto existing = read_file(salt_path_);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) {
    if ((*existing)->size() != crypto_pwhash_SALTBYTES)
      return fail(fmt::format("the vault salt file {} is damaged", salt_path_.string()));
    salt = std::move(**existing);
  } else {
    salt.resize(crypto_pwhash_SALTBYTES);
    randombytes_buf(salt.data(), salt.size());
    // Stored before the key is derived: if this salt were lost, nothing sealed with the key could
    // be opened again.
    if (auto ok = write_private_file(salt_path_, salt); !ok) return std::unexpected(ok.error());
  }
  GuardedBytes key(kKeyBytes);
  // The Argon2id limits are part of the result. Other values here would give a different key for
  // the same password, and existing snapshots would no longer open.
  int rc = key.write([&](std::span<std::uint8_t> out) {
    return crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                         salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                         crypto_pwhash_ALG_ARGON2ID13);
  });
  if (rc != 0) return fail("the vault key could not be derived (out of memory)");
  return key;
}

Result<std::filesystem::path> VaultPlugin::resolve(const std::string& path) const {
  // Snapshots stay inside the vault's own folder.
  std::filesystem::path p(path);
  if (path.empty() || p.is_absolute()) return fail("the snapshot path must be relative to the vault's folder");
  // Any ".." part is refused, even in "a/../b", which would still end up inside the folder.
  for (auto& part : p)
    if (part == "..") return fail("the snapshot path must stay inside the vault's folder");
  // Normalised so that spellings of one path share one entry in open_: "a/./b" and "a//b" both
  // give "a/b".
  return base_dir_ / p.lexically_normal();
}

// Takes the lock only once the snapshot is complete, so the slow derivation does not block other
// commands and a failed open leaves open_ as it was. A missing file is not an error: the snapshot
// starts empty, and whatever password was given becomes the one save seals with.
Status VaultPlugin::open(const std::filesystem::path& path, std::span<const std::uint8_t> password) {
  auto key = derive_key(password);
  if (!key) return std::unexpected(key.error());
  auto snap = std::make_unique<Snapshot>();
  snap->key = std::move(*key);
  auto file = read_file(path);
  if (!file) return std::unexpected(file.error());
  if (auto& bytes = *file) {
    std::span<const std::uint8_t> in(*bytes);
    // Magic, nonce and tag take 8 + 24 + 16 = 48 bytes. Refusing anything shorter also keeps the
    // size subtraction below from wrapping round.
    if (in.size() < sizeof kMagic + kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES ||
        std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
      return fail("the snapshot is not a vault snapshot");
    auto nonce = in.subspan(sizeof kMagic, kNonceBytes);
    auto sealed = in.subspan(sizeof kMagic + kNonceBytes);
    // Sealed data is the plaintext's length plus the tag: a 64-byte file holds 32 sealed bytes, so
    // 16 of plaintext. It is decrypted straight into guarded memory.
    GuardedBytes plain(sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    int rc = plain.write([&](std::span<std::uint8_t> out) {
      return snap->key.read([&](std::span<const std::uint8_t> k) {
        unsigned long long n = 0;
        return crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &n, nullptr, sealed.data(), sealed.size(), kMagic,
                                                          sizeof kMagic, nonce.data(), k.data());
      });
    });
    // A wrong key and altered bytes fail the same tag check, so the two cannot be told apart.
    if (rc != 0) return fail("wrong password, or the snapshot is damaged");
    bool ok = plain.read([&](std::span<const std::uint8_t> s) {
      // The layout is a record count, then key length, key, value length and value for each
      // record. Each length is compared with what is left before it is used.
      std::uint32_t count;
      if (!get_u32(s, count)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t klen, vlen;
        if (!get_u32(s, klen) || s.size() < klen) return false;
        std::string k(reinterpret_cast<const char*>(s.data()), klen);
        s = s.subspan(klen);
        if (!get_u32(s, vlen) || s.size() < vlen) return false;
        snap->records.insert_or_assign(std::move(k), GuardedBytes(s.subspan(0, vlen)));
        s = s.subspan(vlen);
      }
      // Leftover bytes mean that the count and the contents disagree, so they count as damage.
      return s.empty();
    });
    if (!ok) return fail("the snapshot is damaged");
  }
  std::lock_guard lock(mutex_);
  // Opening a path that is already open replaces its snapshot, and changes not yet saved are
  // dropped.
  open_[path] = std::move(snap);
  return {};
}

Status VaultPlugin::insert(const std::filesystem::path& path, const std::string& key,
                           std::span<const std::uint8_t> value) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(path);
  if (it == open_.end()) return fail("the snapshot is not open");
  // Replaces any earlier value under the same key.
  it->second->records.insert_or_assign(key, GuardedBytes(value));
  return {};
}

// A snapshot that is not open is an error, while an absent key is an empty optional. A found value
// is copied into ordinary memory, so the caller has to wipe it, as get_record does.
Result<std::optional<std::vector<std::uint8_t>>> VaultPlugin::get(const std::filesystem::path& path,
                                                                  const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(path);
  if (it == open_.end()) return fail("the snapshot is not open");
  auto rec = it->second->records.find(key);
  if (rec == it->second->records.end()) return std::optional<std::vector<std::uint8_t>>{};
  return rec->second.read(
      [](std::span<const std::uint8_t> v) { return std::optional(std::vector<std::uint8_t>(v.begin(), v.end())); });
}

Status VaultPlugin::remove(const std::filesystem::path& path, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(path);
  if (it == open_.end()) return fail("the snapshot is not open");
  // Erasing an absent key does nothing and still succeeds.
  it->second->records.erase(key);
  return {};
}

Status VaultPlugin::save(const std::filesystem::path& path) {
  // Held through the file write, so the records cannot change between measuring and filling, and
  // two saves cannot overlap.
  std::lock_guard lock(mutex_);
  auto it = open_.find(path);
  if (it == open_.end()) return fail("the snapshot is not open");
  auto& snap = *it->second;
  // Four bytes for the count, then two four-byte lengths per record: key "a" with a 3-byte value
  // gives 4 + 8 + 1 + 3 = 16. The sum must match the writes below, which rely on it for their
  // room.
  std::size_t size = 4;
  for (auto& [k, v] : snap.records) size += 8 + k.size() + v.size();
  GuardedBytes plain(size);
  plain.write([&](std::span<std::uint8_t> out) {
    std::uint8_t* p = out.data();
    put_u32(p, static_cast<std::uint32_t>(snap.records.size()));
    for (auto& [k, v] : snap.records) {
      put_u32(p, static_cast<std::uint32_t>(k.size()));
      std::memcpy(p, k.data(), k.size());  // NOLINT(bugprone-not-null-terminated-result): length-prefixed bytes
      p += k.size();
      put_u32(p, static_cast<std::uint32_t>(v.size()));
      v.read([&](std::span<const std::uint8_t> bytes) {
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
      });
      p += v.size();
    }
  });
  std::vector<std::uint8_t> file(sizeof kMagic + kNonceBytes + size + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  std::memcpy(file.data(), kMagic, sizeof kMagic);
  std::uint8_t* nonce = file.data() + sizeof kMagic;
  // The key stays the same from save to save, and a nonce must not repeat under one key, so each
  // save draws 24 new random bytes. They are stored unencrypted because open needs them to
  // decrypt.
  randombytes_buf(nonce, kNonceBytes);
  plain.read([&](std::span<const std::uint8_t> in) {
    snap.key.read([&](std::span<const std::uint8_t> k) {
      unsigned long long n = 0;
      // Ciphertext and tag go right after the nonce and fill the file exactly: with 16 bytes of
      // plaintext, 8 + 24 + 16 + 16 = 64.
      crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &n, in.data(), in.size(), kMagic, sizeof kMagic,
                                                 nullptr, nonce, k.data());
    });
  });
  return write_private_file(path, file);
}

// Changes not yet saved are lost. Closing a snapshot that is not open succeeds.
Status VaultPlugin::close(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  open_.erase(path);  // the records' pages are zeroed as they go
  return {};
}

namespace {

// A list of byte values under `key`; a partly read list is wiped before the failure.
std::optional<std::vector<std::uint8_t>> read_bytes(plugin_args::Reader& args, std::string_view key) {
  const json* list = args.find(key);
  if (!args.ok()) return std::nullopt;
  if (!list || !list->is_array()) {
    args.fail(key, "expected a list of bytes");
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  // Reserved in full so that push_back never reallocates, which would leave an unwiped copy of the
  // earlier bytes behind.
  out.reserve(list->size());
  for (auto& v : *list) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) {
      sodium_memzero(out.data(), out.size());
      args.fail(key, "expected a list of bytes");
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
  }
  return out;
}

// Overwrites a string's characters or a list's elements in place. An absent argument is passed
// over, so over_snapshot can call this for commands that take no password or value.
void wipe(json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return;
  if (it->is_string()) {
    auto& s = it->get_ref<std::string&>();
    sodium_memzero(s.data(), s.size());
  } else if (it->is_array()) {
    for (auto& v : *it) v = 0;
  }
}

// One vault command over its snapshot file; the password and the value are wiped from the call once answered.
using VaultAnswer = Result<json> (*)(VaultPlugin& vault, const std::filesystem::path& snapshot,
                                     plugin_args::Reader& args);
template <VaultAnswer answer>
void over_snapshot(VaultPlugin& vault, AppHandle&, Invoke& call, plugin_args::Reader& args) {
  // Run as a lambda so that each early return still reaches the wipes and the answer below.
  auto result = [&]() -> Result<json> {
    auto snap_text = args.text("snapshotPath");
    if (!args.ok()) return fail(args.error());
    auto snap = vault.resolve(*snap_text);
    if (!snap) return fail(snap.error());
    return answer(vault, *snap, args);
  }();
  wipe(call.message.args, "password");
  wipe(call.message.args, "value");
  call.resolver.answer(std::move(result));
}

// Success is answered with null, since these commands have no value to give back.
Result<json> done(const Status& ok) {
  if (!ok) return fail(ok.error());
  return json(nullptr);
}

// Key derivation takes a while: never the UI thread.
constexpr Handler<VaultPlugin> kVaultCommands[] = {
    {"initialize", Runs::off_ui_thread,
     over_snapshot<(
         [](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader& args) -> Result<json> {
           auto password = args.text("password");
           if (!args.ok()) return fail(args.error());
           // The password moves into guarded memory and this copy is wiped before the slow
           // derivation starts, not after it.
           GuardedBytes pw(std::span(reinterpret_cast<const std::uint8_t*>(password->data()), password->size()));
           sodium_memzero(password->data(), password->size());
           return done(pw.read([&](std::span<const std::uint8_t> p) { return vault.open(snap, p); }));
         })>},
    {"insert_record", Runs::off_ui_thread,
     over_snapshot<(
         [](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader& args) -> Result<json> {
           auto key = args.text("key");
           auto value = read_bytes(args, "value");
           if (!args.ok()) return fail(args.error());
           auto ok = vault.insert(snap, *key, *value);
           // Wiped whether or not the insert worked; a stored record has its own guarded copy.
           sodium_memzero(value->data(), value->size());
           return done(ok);
         })>},
    {"get_record", Runs::off_ui_thread,
     over_snapshot<(
         [](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader& args) -> Result<json> {
           auto key = args.text("key");
           if (!args.ok()) return fail(args.error());
           auto value = vault.get(snap, *key);
           if (!value) return fail(value.error());
           // An absent record answers null, while an empty one answers an empty list.
           if (!*value) return json(nullptr);
           json out = **value;
           // The JSON list holds its own copy of the values, so the bytes from get can be wiped
           // before returning.
           sodium_memzero((*value)->data(), (*value)->size());
           return out;
         })>},
    {"remove_record", Runs::off_ui_thread,
     over_snapshot<(
         [](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader& args) -> Result<json> {
           auto key = args.text("key");
           if (!args.ok()) return fail(args.error());
           return done(vault.remove(snap, *key));
         })>},
    {"save", Runs::off_ui_thread,
     over_snapshot<([](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader&) {
       return done(vault.save(snap));
     })>},
    {"destroy", Runs::off_ui_thread,
     over_snapshot<([](VaultPlugin& vault, const std::filesystem::path& snap, plugin_args::Reader&) {
       // Only the opened snapshot in memory goes; its file stays on disk.
       return done(vault.close(snap));
     })>},
};

}  // namespace

std::optional<Command> VaultPlugin::command(std::string_view command) {
  return find_handler(kVaultCommands, *this, command);
}

}  // namespace shell::plugins
