/*
 * Decides which web origins may read the server's answers. ownOrigins builds the server's own
 * entries for the list, originAllowed matches an Origin header against it, and the two response
 * functions rest on that match. preflightResponse answers the browser's advance question and
 * applyCors marks the real answer; both must reach the same verdict for a request, or the browser
 * blocks it. An allowed origin is echoed by name with credentials, while a path under "bible"
 * falls back to "*" without them.
 */
#include "cors.hpp"

#include "errors.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

bool isPublicPath(const HttpRequest& request) { return !request.segments.empty() && request.segments[0] == "bible"; }

std::string headerOr(const HttpRequest& r, const char* name) {
  const auto* v = r.header(name);
  return v ? *v : std::string();
}

}  // namespace

std::vector<std::string> ownOrigins(const std::string& listenHost, std::uint16_t port) {
  const std::string host = toLower(listenHost);
  const std::string suffix = ":" + std::to_string(port);
  if (host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]") return {};
  const bool loopback = host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
  if (loopback) {
    std::vector<std::string> names = {"http://localhost" + suffix, "http://127.0.0.1" + suffix, "http://[::1]" + suffix};
    if (host.rfind("127.", 0) == 0 && host != "127.0.0.1") names.push_back("http://" + host + suffix);
    return names;
  }
  const bool v6 = host.find(':') != std::string::npos;
  return {"http://" + (v6 ? "[" + host + "]" : host) + suffix};
}

bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin) {
  // Browsers send "null" for opaque origins such as sandboxed frames, so it is refused even when
  // listed.
  if (origin.empty() || origin == "null") return false;
  const std::string o = toLower(origin);
  for (const auto& a : allowed)
    if (toLower(a) == o) return true;
  return false;
}

void applyCors(const std::vector<std::string>& allowed, const HttpRequest& request, HttpResponse& response) {
  const std::string origin = headerOr(request, "origin");
  if (origin.empty()) return;
  // Set before the verdict: the answer differs by origin, and a cache must not hand one origin's
  // copy to another.
  response.headers.emplace_back("Vary", "Origin");
  if (originAllowed(allowed, origin)) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    // Throttled and busy answers say when to try again; the app on another origin must be able to read it.
    response.headers.emplace_back("Access-Control-Expose-Headers", "Retry-After");
  } else if (isPublicPath(request)) {
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  }
}

HttpResponse preflightResponse(const std::vector<std::string>& allowed, const HttpRequest& request) {
  const std::string origin = headerOr(request, "origin");
  const bool ok = originAllowed(allowed, origin);
  if (!ok && !isPublicPath(request))
    return errorResponse(403, "Forbidden", "This origin may not call the Orlavex server.");
  HttpResponse r = noContent();
  r.headers.emplace_back("Vary", "Origin");
  // Browsers reject "*" together with credentials, so the credentials header goes out just with a
  // named origin.
  r.headers.emplace_back("Access-Control-Allow-Origin", ok ? origin : "*");
  if (ok) r.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         "authorization, content-type, x-requested-with, x-signalr-user-agent");
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  return r;
}

}  // namespace orlavex::server
