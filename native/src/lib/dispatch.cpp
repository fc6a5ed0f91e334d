#include "dispatch.hpp"

namespace orva {

bool dispatch_command(shell::AppHandle&, shell::Invoke&) { return false; }

}  // namespace orva
