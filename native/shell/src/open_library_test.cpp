#include "shell/open_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {

// The stand-in for probe_value joins the program's scope the way a preloaded library sits
// there; each case opens its own copy of the probe, since a library opened twice keeps the
// bindings of its first opening.
int ask(const char* probe) {
  static void* stand_in = dlopen(PROBE_STAND_IN, RTLD_NOW | RTLD_GLOBAL);
  EXPECT_NE(stand_in, nullptr) << dlerror();
  void* lib = shell::open_library(probe);
  EXPECT_NE(lib, nullptr) << dlerror();
  if (!lib) return 0;
  auto fn = reinterpret_cast<int (*)()>(dlsym(lib, "probe_ask"));
  return fn ? fn() : 0;
}

TEST(OpenLibrary, TakesItsOwnDependenciesFirstUnlessALibraryIsPreloaded) {
  const char* before = std::getenv("LD_PRELOAD");
  if (before && *before) GTEST_SKIP() << "started with LD_PRELOAD";
  if (!shell::preloading()) {
    // Deep-bound: the probe's own dependency answers, not the program's scope.
    EXPECT_EQ(ask(PROBE_A), shell::kSanitizedBuild ? 2 : 1);
  }
  setenv("LD_PRELOAD", PROBE_STAND_IN, 1);
  EXPECT_TRUE(shell::preloading());
  // What the program's scope holds first reaches the probe, as for the program's own calls.
  EXPECT_EQ(ask(PROBE_B), 2);
  unsetenv("LD_PRELOAD");
}

}  // namespace
