#pragma once
// Opening a library the program loads on first use (the tray indicator, libcurl).
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace shell {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Opens `name` with its symbols bound at once and kept out of the program's scope, like
// dlopen(name, RTLD_NOW | RTLD_LOCAL), null when it cannot be opened (dlerror() says why).
// The library and what it brings along look their symbols up among their own dependencies
// first: the program's scope holds some 170 libraries by the time these are opened, and
// searching all of them for each symbol made opening libcurl (GnuTLS, LDAP, SSH and the rest)
// cost about 30 ms of CPU instead of 8, and the indicator 10 ms instead of 6. Their dependencies
// are the very libraries already loaded (GLib, GTK, libc), so each symbol still resolves to the
// one copy. The sanitizers' run time refuses a library opened this way (it could not intercept
// its calls), so their builds open it the ordinary way. So does a start with a library
// preloaded: what it stands in for (an allocator, a tracer) must reach these too, or one
// allocator frees what another made.
inline bool preloading() {
  const char* env = std::getenv("LD_PRELOAD");
  if (env && *env) return true;
  std::error_code ec;
  auto size = std::filesystem::file_size("/etc/ld.so.preload", ec);
  return !ec && size > 0;
}

inline void* open_library(const char* name) {
  int flags = RTLD_NOW | RTLD_LOCAL;
  if (!kSanitizedBuild && !preloading()) flags |= RTLD_DEEPBIND;
  return dlopen(name, flags);
}

}  // namespace shell
