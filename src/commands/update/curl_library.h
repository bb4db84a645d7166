#pragma once
// libcurl, loaded on the first update transfer instead of with the program.
// Linked in, it and the TLS, LDAP, SSH and SASL libraries it brings are
// mapped and relocated at every start, although the first update check comes
// only once a signed-in user's shell is up, and many runs never make one.
#include <curl/curl.h>

#include "bibletext/result.h"

namespace orlavex::update {

// The library's soname: its ABI has been version 4 since 2006.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The calls the updater makes, resolved from the loaded library. Their types
// come from the library's own header.
struct CurlLibrary {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_perform) easyPerform;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) urlSet;
  decltype(&::curl_url_get) urlGet;
  decltype(&::curl_url_cleanup) urlCleanup;
  decltype(&::curl_free) free;
};

// Loads and initialises the library once per process; later calls answer the
// same table, or the same error. Safe from any thread.
Result<const CurlLibrary*> curlLibrary();

}  // namespace orlavex::update
