// libcurl, opened on first use instead of linked. The library this system ships brings GnuTLS
// along (through its LDAP and RTMP support), whose initialisation runs as the process loads and
// costs the start-up tens of milliseconds before the first line of the program, for transfers
// that only come once the page is up. The callers keep libcurl's own names and header; each
// function here forwards to the library, loaded once. Without it every call fails as libcurl
// fails to start.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "shell/open_library.hpp"

namespace {

struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  char* (*easy_escape)(CURL*, const char*, int) = nullptr;
  void (*free)(void*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

template <class F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// The library's entry points, or null when it cannot be opened whole.
const Curl* curl() {
  static Curl c;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = shell::open_library("libcurl.so.4");
    if (!lib) return;
    loaded = bind(lib, "curl_global_init", c.global_init) && bind(lib, "curl_easy_init", c.easy_init) &&
             bind(lib, "curl_easy_setopt", c.easy_setopt) && bind(lib, "curl_easy_perform", c.easy_perform) &&
             bind(lib, "curl_easy_getinfo", c.easy_getinfo) && bind(lib, "curl_easy_cleanup", c.easy_cleanup) &&
             bind(lib, "curl_easy_strerror", c.easy_strerror) && bind(lib, "curl_easy_escape", c.easy_escape) &&
             bind(lib, "curl_free", c.free) && bind(lib, "curl_slist_append", c.slist_append) &&
             bind(lib, "curl_slist_free_all", c.slist_free_all);
  });
  return loaded ? &c : nullptr;
}

// The option's value, read from the arguments as a `T`, passed on.
template <class T>
CURLcode pass_on(const Curl* c, CURL* handle, CURLoption option, va_list ap) {
  return c->easy_setopt(handle, option, va_arg(ap, T));
}

}  // namespace

#undef curl_easy_setopt
#undef curl_easy_getinfo

extern "C" {

CURLcode curl_global_init(long flags) { return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl() ? curl()->easy_init() : nullptr; }

// An option's value is a long, an object or function pointer, or a curl_off_t, by the option's
// number range (curl.h's CURLOPTTYPE_*): read as a value of that kind and passed on as one. The
// option and the information names are enums over int, which argument promotion leaves as they
// are (clang warns of any enum there).
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = pass_on<long>(c, handle, option, ap);
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    rc = pass_on<curl_off_t>(c, handle, option, ap);
  else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T)
    rc = pass_on<void (*)()>(c, handle, option, ap);
  else
    rc = pass_on<void*>(c, handle, option, ap);
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT; }

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode rc = c->easy_getinfo(handle, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

void curl_easy_cleanup(CURL* handle) {
  if (curl() && handle) curl()->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return curl() ? curl()->easy_strerror(code) : "libcurl could not be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
  return curl() ? curl()->easy_escape(handle, text, length) : nullptr;
}

void curl_free(void* p) {
  if (curl() && p) curl()->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl() ? curl()->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl() && list) curl()->slist_free_all(list);
}

}  // extern "C"
