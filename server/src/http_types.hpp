// The server's own request and response records. Only the network layer knows
// Boost.Beast; everything behind it (routing, resources, hub, Bible passages)
// works on these plain records so it compiles fast and is testable alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlavex::server {

struct ConnectionMemory;  // app.hpp

struct HttpRequest {
  std::string method;                         // upper case: "GET", "POST" ...
  std::string target;                         // as received, e.g. /api/notes?x=1
  std::vector<std::string> segments;          // path split at '/', each percent-decoded
  std::map<std::string, std::string> query;   // decoded; a repeated key keeps the last value
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
  std::string remoteAddress;                  // the client's IP address as the socket saw it; empty when unknown
  // What the connection the request came on remembers between its requests;
  // null when it came some other way. Used by one request at a time.
  ConnectionMemory* connection = nullptr;

  const std::string* header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
  }
  std::optional<std::string> queryValue(const std::string& key) const {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for an answer too large to hold at once (a long list, a file): `body`
  // is its first piece, and each call appends the next piece to `out`,
  // returning false once nothing follows. The network layer asks for a piece
  // only after the socket has taken the previous one, so a slow reader holds
  // one piece, never the whole answer. What it throws ends the connection
  // mid-answer (the status was sent already).
  std::function<bool(std::string& out)> nextPiece;
  // The whole body's length when known before it is read (a file); without
  // it the pieces go out chunked.
  std::optional<std::uint64_t> knownLength;
};

// Splits a request target into decoded path segments and query values.
// Returns false when the target is malformed (bad percent escapes, not starting with '/').
bool parseTarget(const std::string& target, std::vector<std::string>& segments,
                 std::map<std::string, std::string>& query);

}  // namespace orlavex::server
