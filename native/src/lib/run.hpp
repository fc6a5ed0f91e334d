#pragma once

namespace shell {
class Builder;
}

namespace orva {
// The plug-in services in their fixed order (the shell initialises them in this order).
void register_services(shell::Builder& builder);

// Start-up: assembles the shell application and gives the main thread to its loop.
[[noreturn]] void run(int argc, char** argv);
}  // namespace orva
