#pragma once
// Files the user picked in an open dialog of this app: the only files the page may
// read through the file-system plug-in and the image group. The dialog adds to it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace shell {

class AppHandle;

class PickedPaths {
 public:
  // The app's list, kept in its managed state; none without an app.
  static std::shared_ptr<PickedPaths> of(const AppHandle& app);
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
};

}  // namespace shell
