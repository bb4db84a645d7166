#include "cors.hpp"

#include "errors.hpp"
#include "util.hpp"

namespace orlavex::server {

bool originAllowed(const Settings& settings, const std::string& origin, const std::string& host) {
  if (origin.empty()) return false;
  for (const auto& allowed : settings.allowedOrigins)
    if (toLower(allowed) == toLower(origin)) return true;
  return !host.empty() && toLower(origin) == "http://" + toLower(host);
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
