// See curl_library.h.
#include "commands/update/curl_library.h"

#include <dlfcn.h>

namespace orlavex::update {

namespace {

// Opens libcurl at run time and fills one process-wide table of function pointers. curlLibrary()
// runs load() on the first call and keeps its result; load() looks up every function, then starts
// the library, and hands out the table only when both have worked. resolve() records just the
// first name it cannot find, for the error message.
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

Result<const CurlLibrary*> load() {
  // Never unloaded: libcurl keeps global state (its TLS back end) until exit.
  void* handle = dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() clears its message as it returns it and may return null, so it is called once and
    // kept.
    const char* why = dlerror();
    return fail(std::string("The download library ") + kCurlLibraryName + " could not be loaded: " +
                (why ? why : "unknown error"));
  }
  static CurlLibrary library{};
  std::string missing;
  resolve(handle, "curl_global_init", library.globalInit, missing);
  resolve(handle, "curl_easy_init", library.easyInit, missing);
  resolve(handle, "curl_easy_setopt", library.easySetopt, missing);
  resolve(handle, "curl_easy_perform", library.easyPerform, missing);
  resolve(handle, "curl_easy_getinfo", library.easyGetinfo, missing);
  resolve(handle, "curl_easy_cleanup", library.easyCleanup, missing);
  resolve(handle, "curl_easy_strerror", library.easyStrerror, missing);
  resolve(handle, "curl_url", library.url, missing);
  resolve(handle, "curl_url_set", library.urlSet, missing);
  resolve(handle, "curl_url_get", library.urlGet, missing);
  resolve(handle, "curl_url_cleanup", library.urlCleanup, missing);
  resolve(handle, "curl_free", library.free, missing);
  // Checked before the first call through the table, so no null pointer is ever called.
  if (!missing.empty())
    return fail(std::string("The download library ") + kCurlLibraryName + " is too old: it has no " + missing);
  // Global initialisation must come before any transfer handle is made; doing it here ties it to
  // the one load.
  if (library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return fail(std::string("The download library ") + kCurlLibraryName + " could not start");
  return &library;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
  // A function-local static is initialised once, even with several threads
  // asking at the same time.
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace orlavex::update
