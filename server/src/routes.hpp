// The route table's mechanism: every REST call is one row (method, path
// pattern with `{param}` segments, policy, handler), so the network layer can
// ask a route's policy before it reads a body, and every handler has the same
// shape whether it answers at once or after offloaded work.
//
// Adding a REST resource: a row per endpoint in api_routes.cpp, its handlers
// in `<resource>_api.cpp`, its SQL in a storage module beside accounts.cpp,
// and its field limits and messages in validation.hpp.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts.hpp"
#include "http_types.hpp"

namespace orlavex::server {

struct AppContext;

// Answers a request; called exactly once, on the application strand.
using Respond = std::function<void(HttpResponse)>;

// Body size limits, one per kind of record a route accepts. Most bodies are a
// few fields; the larger ones hold a note's text, a plan's description or days,
// or a community post with its notation deck.
namespace body_limits {
inline constexpr std::size_t kNone = 4 * 1024;          // routes that take no body
inline constexpr std::size_t kSmall = 16 * 1024;        // sign-in, profile, actions
inline constexpr std::size_t kNote = 256 * 1024;        // 20000 characters, even when JSON escapes each as \uXXXX\uXXXX
inline constexpr std::size_t kPlan = 64 * 1024;         // a plan's description, a day's passages
inline constexpr std::size_t kPost = 2 * 1024 * 1024;   // a post with its notation deck
}  // namespace body_limits

enum class Access { Anyone, SignedIn, Admin };

// What the network layer may check before reading a request's body.
struct RoutePolicy {
  bool found = false;         // a route takes this method at this path
  bool requiresAuth = false;  // refuse without a bearer token
  bool jsonBody = false;      // the body, when there is one, is a JSON object
  std::size_t maxBodyBytes = body_limits::kNone;
  // Only reads (every GET): may run beside the application strand on borrowed readers.
  bool readOnly = false;
};

// The values captured by a pattern's `{name}` segments.
using RouteParams = std::vector<std::pair<std::string, std::string>>;

// One request as a handler sees it. `caller` is set on routes that need a
// signed-in caller. A Call lives only while the handler runs: work that
// answers later keeps `request` (alive until `respond` is called) and copies
// of what else it needs.
struct Call {
  AppContext& ctx;
  const HttpRequest& request;
  RouteParams params;
  std::optional<User> caller;
  Respond respond;

  const std::string& param(std::string_view name) const;
  const User& user() const;
};

// What a handler gives back: the answer, or word that `call.respond` will be
// called later (after password hashing, for instance).
struct Answer {
  std::optional<HttpResponse> response;
  Answer(HttpResponse r) : response(std::move(r)) {}  // NOLINT: handlers return responses directly
  static Answer later() { return Answer(); }

 private:
  Answer() = default;
};

using Handler = std::function<Answer(const Call&)>;

struct Route {
  std::string method;
  std::string pattern;  // e.g. /api/plans/{id}/days
  Access access = Access::SignedIn;
  bool jsonBody = false;
  std::size_t maxBodyBytes = body_limits::kNone;
  Handler handler;
  std::vector<std::string> segments;  // the pattern split at '/', filled by add()
};

class RouteTable {
 public:
  void add(Route route);

  struct Match {
    const Route* route = nullptr;  // set when method and path match
    bool pathKnown = false;        // some route has this path (a wrong method is then a 405)
    RouteParams params;
  };
  Match match(std::string_view method, const std::vector<std::string>& segments) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace orlavex::server
