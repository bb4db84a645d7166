// Which browser origins may call the server with credentials. The list is
// fixed at start: the configured origins plus the origins of the server's own
// pages, taken from the address it listens on. The Host header never widens
// it, so a hostile name that resolves to this server (DNS rebinding) gets no
// credentialed answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace orlavex::server {

// The origins under which the server's own pages can be opened: http://HOST:PORT
// for the listen address, and for a loopback address the other loopback names
// as well (page on localhost, API on 127.0.0.1). A wildcard address (0.0.0.0,
// ::) names no origin: pages served there are same-origin and need no CORS.
std::vector<std::string> ownOrigins(const std::string& listenHost, std::uint16_t port);

// Exact match (case-insensitive) against the list.
bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin);

// Adds the CORS answer for `request` to `response`: the exact origin with
// credentials when allowed (Retry-After readable by its scripts); for the
// public Bible passages any origin, without credentials.
void applyCors(const std::vector<std::string>& allowed, const HttpRequest& request, HttpResponse& response);

// The answer to an OPTIONS preflight.
HttpResponse preflightResponse(const std::vector<std::string>& allowed, const HttpRequest& request);

}  // namespace orlavex::server
