#pragma once
// What a second start of the program hands to the one already running: its arguments.
// The single-instance plug-in hands them over; those that act on them (the links of the
// configured schemes) listen, and hear them in the order they asked.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace shell {

class AppHandle;

class SecondStart {
 public:
  using Listener = std::function<void(AppHandle& app, const std::vector<std::string>& argv)>;
  // The app's one, kept in its managed state; none without an app.
  static std::shared_ptr<SecondStart> of(const AppHandle& app);
  void listen(Listener listener);
  // Each listener in turn, on the calling thread.
  void hand_over(AppHandle& app, const std::vector<std::string>& argv) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
};

}  // namespace shell
