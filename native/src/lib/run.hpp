#pragma once

namespace orva {
// Start-up: assembles the shell application and gives the main thread to its loop.
[[noreturn]] void run(int argc, char** argv);
}  // namespace orva
