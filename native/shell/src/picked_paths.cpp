/*
 * Remembers a set of paths behind a mutex; adding and looking up resolve a path the same way, so
 * different spellings of one file match.
 */
#include "shell/picked_paths.hpp"

#include "shell/app.hpp"

namespace shell {

namespace {
// A path whose tail does not exist yet still resolves; on an error it stays as given.
std::filesystem::path canonical_or_self(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}
}  // namespace

std::shared_ptr<PickedPaths> PickedPaths::of(const AppHandle& app) {
  return app ? app.state_or_make<PickedPaths>() : nullptr;
}

void PickedPaths::add(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(canonical_or_self(path));
}

bool PickedPaths::contains(const std::filesystem::path& path) const {
  // Resolved before locking, so file system access never holds up other threads.
  auto c = canonical_or_self(path);
  std::lock_guard lock(mutex_);
  return paths_.count(c) > 0;
}

void PickedPaths::clear() {
  std::lock_guard lock(mutex_);
  paths_.clear();
}

}  // namespace shell
