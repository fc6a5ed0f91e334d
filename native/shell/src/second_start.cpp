/*
 * Keeps a mutex-guarded list of listeners and passes each one the argument list, in the order they
 * were added.
 */
#include "shell/second_start.hpp"

#include "shell/app.hpp"

namespace shell {

std::shared_ptr<SecondStart> SecondStart::of(const AppHandle& app) {
  return app ? app.state_or_make<SecondStart>() : nullptr;
}

void SecondStart::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void SecondStart::hand_over(AppHandle& app, const std::vector<std::string>& argv) const {
  std::vector<Listener> listeners;
  {
    // The calls run on a copy, without the lock, so a listener may itself call listen().
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(app, argv);
}

}  // namespace shell
