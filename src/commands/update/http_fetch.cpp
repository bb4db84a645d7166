// See http_fetch.h.
#include "commands/update/http_fetch.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "commands/update/curl_library.h"

namespace orlavex::update {

namespace {

// Fetches over HTTP through the run-time libcurl table, either into a string or into a new file.
// Both fetches first pass the address through checkUpdateUrl(), which also loads the library, then
// take a handle with the shared options from newHandle() and add their own limits and write
// callback. A callback stops a transfer by returning fewer bytes than it was given and leaves a
// flag in its Sink to say why. The handle is released by its deleter on every return path.
struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easyCleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

bool isLoopbackHost(std::string host) {
  // libcurl gives an IPv6 host with its brackets, so "[::1]" is reduced to "::1" before comparing.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as four decimal parts.
  unsigned a, b, c, d;
  char rest;
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4)
    return a == 127 && b < 256 && c < 256 && d < 256;
  return false;
}

Easy newHandle(const CurlLibrary& curl, const std::string& url) {
  Easy easy(curl.easyInit(), EasyDeleter{&curl});
  // The caller must test for an empty handle, since no option has been set on it.
  if (!easy) return easy;
  CURL* h = easy.get();
  curl.easySetopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Release hosts often redirect to a download host; a redirect may only go
  // to https, never down to plain http.
  curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easySetopt(h, CURLOPT_MAXREDIRS, 5L);
  // Makes a status of 400 or above fail the transfer, so an error page is not taken for the body;
  // transferError() then reads the status from the handle.
  curl.easySetopt(h, CURLOPT_FAILONERROR, 1L);
  curl.easySetopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
  // A stalled transfer (under one byte a second for 30 s) gives up.
  curl.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easySetopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
  curl.easySetopt(h, CURLOPT_USERAGENT, "Orlavex-Updater");
  // The package is compressed already and its length is what gets checked.
  curl.easySetopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  return easy;
}

std::string transferError(const CurlLibrary& curl, CURL* h, CURLcode code, const std::string& what,
                          const char* detail) {
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return what + " request failed with status: " + std::to_string(status);
  }
  std::string text = what + " request failed: ";
  // The caller's error buffer holds the more exact text, but libcurl may leave it empty; the
  // general text for the code is used then.
  text += (detail && *detail) ? detail : curl.easyStrerror(code);
  return text;
}

}  // namespace

Status checkUpdateUrl(const std::string& url) {
  auto loaded = curlLibrary();
  if (!loaded) return fail(loaded.error());
  const CurlLibrary& curl = **loaded;
  CURLU* parsed = curl.url();
  if (!parsed) return fail("Out of memory");
  std::string scheme, host;
  // An address that cannot be parsed leaves both strings empty and is refused below. Each part
  // libcurl returns is its own allocation, so it is copied and then released with the library's
  // own free.
  if (curl.urlSet(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl.urlGet(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
    curl.free(part);
    part = nullptr;
    if (curl.urlGet(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    curl.free(part);
  }
  curl.urlCleanup(parsed);
  if (scheme.empty() || host.empty()) return fail("The update address \"" + url + "\" is not a valid URL");
  if (scheme == "https") return okStatus();
  if (scheme == "http" && isLoopbackHost(host)) return okStatus();
  if (scheme == "http")
    return fail("Refusing to fetch an update over plain http from " + host + ": updates must come over https");
  return fail("Refusing the update address \"" + url + "\": updates must come over https");
}

Result<std::string> fetchText(const std::string& url, std::size_t maxBytes) {
  if (auto allowed = checkUpdateUrl(url); !allowed) return fail(allowed.error());
  const CurlLibrary& curl = **curlLibrary();  // loaded by the check above
  Easy easy = newHandle(curl, url);
  if (!easy) return fail("Update manifest request failed: cannot start a transfer");
  struct Sink {
    std::string body;
    std::size_t maxBytes;
    bool tooLarge = false;
  } sink{{}, maxBytes};
  char detail[CURL_ERROR_SIZE] = {0};
  curl.easySetopt(easy.get(), CURLOPT_ERRORBUFFER, detail);
  // Limits the whole manifest request to 60 seconds. The package download sets no such total,
  // because its length decides how long it takes; only the stall limit applies there.
  curl.easySetopt(easy.get(), CURLOPT_TIMEOUT, 60L);
  curl.easySetopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  // The plus sign turns the lambda into a plain function pointer, which the variadic setopt call
  // needs. The unnamed size argument is always 1, so n is the byte count.
  curl.easySetopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
    auto* s = static_cast<Sink*>(user);
    // Tested before appending, so the body never grows past the limit: with a limit of 10 and 6
    // bytes held, a chunk of 6 is refused whole.
    if (s->body.size() + n > s->maxBytes) {
      s->tooLarge = true;
      return 0;
    }
    s->body.append(data, n);
    return n;
  });
  const CURLcode code = curl.easyPerform(easy.get());
  // The flag is read before the code, because a refused chunk reaches libcurl as a mere write
  // error.
  if (sink.tooLarge) return fail("The update manifest is larger than " + std::to_string(maxBytes) + " bytes");
  if (code != CURLE_OK) return fail(transferError(curl, easy.get(), code, "Update manifest", detail));
  return std::move(sink.body);
}

Status downloadToFile(const std::string& url, const std::filesystem::path& target, std::uint64_t maxBytes,
                      const ChunkFn& onChunk) {
  if (auto allowed = checkUpdateUrl(url); !allowed) return fail(allowed.error());
  // The "x" mode refuses an existing file, so nothing is overwritten. A failed download leaves its
  // partial file, which the caller must remove before using the same target again.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(target.c_str(), "wbx"), &std::fclose);
  if (!file) return fail("Cannot create " + target.string());
  const CurlLibrary& curl = **curlLibrary();  // loaded by the check above
  Easy easy = newHandle(curl, url);
  if (!easy) return fail("Download request failed: cannot start a transfer");
  struct Sink {
    const CurlLibrary* curl;
    CURL* handle;
    FILE* file;
    const ChunkFn* onChunk;
    std::uint64_t received = 0;
    std::uint64_t maxBytes;
    bool tooLarge = false, writeFailed = false, stopped = false;
  } sink{&curl, easy.get(), file.get(), &onChunk, 0, maxBytes};
  char detail[CURL_ERROR_SIZE] = {0};
  curl.easySetopt(easy.get(), CURLOPT_ERRORBUFFER, detail);
  curl.easySetopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl.easySetopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) -> size_t {
    auto* s = static_cast<Sink*>(user);
    // libcurl may call with no data for an empty body; returning 0 then equals n and does not stop
    // the transfer.
    if (n == 0) return 0;
    if (s->received + n > s->maxBytes) {
      s->tooLarge = true;
      return 0;
    }
    if (std::fwrite(data, 1, n, s->file) != n) {
      s->writeFailed = true;
      return 0;
    }
    s->received += n;
    // Stays -1 when the server announced no length, which becomes nullopt for the callback.
    curl_off_t length = -1;
    s->curl->easyGetinfo(s->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const std::optional<std::uint64_t> total =
        length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
    // Called after the bytes are written and counted, so progress covers only what the file has
    // accepted. An empty function is skipped.
    if (*s->onChunk && !(*s->onChunk)(n, total)) {
      s->stopped = true;
      return 0;
    }
    return n;
  });
  const CURLcode code = curl.easyPerform(easy.get());
  if (sink.tooLarge) return fail("The update is larger than its release announced (" + std::to_string(maxBytes) + " bytes)");
  if (sink.writeFailed) return fail("Cannot write the downloaded update to " + target.string());
  if (sink.stopped) return fail("The download was stopped");
  if (code != CURLE_OK) return fail(transferError(curl, easy.get(), code, "Download", detail));
  // fflush hands the buffered bytes to the system and fsync waits for the disk; a write error that
  // was delayed until now still fails the download.
  if (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0)
    return fail("Cannot write the downloaded update to " + target.string());
  return okStatus();
}

}  // namespace orlavex::update
