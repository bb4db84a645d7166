#include "cors.hpp"

#include "errors.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

// Splits "name:port" (or "[v6]:port"); false without a port.
bool splitHostPort(const std::string& text, std::string& name, std::string& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || text.back() == ']') return false;
  name = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

bool isLoopbackName(const std::string& name) {
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

}  // namespace

bool originAllowed(const Settings& settings, const std::string& origin, const std::string& host) {
  if (origin.empty()) return false;
  const std::string o = toLower(origin), h = toLower(host);
  for (const auto& allowed : settings.allowedOrigins)
    if (toLower(allowed) == o) return true;
  if (h.empty()) return false;
  if (o == "http://" + h) return true;
  // The same server reached under another loopback name (page on localhost, API on 127.0.0.1).
  std::string originName, originPort, hostName, hostPort;
  return o.rfind("http://", 0) == 0 && splitHostPort(o.substr(7), originName, originPort) &&
         splitHostPort(h, hostName, hostPort) && originPort == hostPort && isLoopbackName(originName) &&
         isLoopbackName(hostName);
}

namespace {

bool isPublicPath(const HttpRequest& request) { return !request.segments.empty() && request.segments[0] == "bible"; }

std::string headerOr(const HttpRequest& r, const char* name) {
  const auto* v = r.header(name);
  return v ? *v : std::string();
}

}  // namespace

void applyCors(const Settings& settings, const HttpRequest& request, HttpResponse& response) {
  const std::string origin = headerOr(request, "origin");
  if (origin.empty()) return;
  response.headers.emplace_back("Vary", "Origin");
  if (originAllowed(settings, origin, headerOr(request, "host"))) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  } else if (isPublicPath(request)) {
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  }
}

HttpResponse preflightResponse(const Settings& settings, const HttpRequest& request) {
  const std::string origin = headerOr(request, "origin");
  const bool allowed = originAllowed(settings, origin, headerOr(request, "host"));
  if (!allowed && !isPublicPath(request))
    return errorResponse(403, "Forbidden", "This origin may not call the Orlavex server.");
  HttpResponse r = noContent();
  r.headers.emplace_back("Vary", "Origin");
  r.headers.emplace_back("Access-Control-Allow-Origin", allowed ? origin : "*");
  if (allowed) r.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  const std::string asked = headerOr(request, "access-control-request-headers");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         asked.empty() ? "Authorization, Content-Type, X-Requested-With, X-SignalR-User-Agent" : asked);
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  return r;
}

}  // namespace orlavex::server
