// Which browser origins may call the server with credentials.
#pragma once

#include <string>

#include "http_types.hpp"
#include "settings.hpp"

namespace orlavex::server {

// Allowed: a configured origin, or the server's own origin (http:// + the Host the browser used).
bool originAllowed(const Settings& settings, const std::string& origin, const std::string& host);

// Adds the CORS answer for `request` to `response`: the exact origin with
// credentials when allowed; for the public Bible passages any origin, without credentials.
void applyCors(const Settings& settings, const HttpRequest& request, HttpResponse& response);

// The answer to an OPTIONS preflight.
HttpResponse preflightResponse(const Settings& settings, const HttpRequest& request);

}  // namespace orlavex::server
