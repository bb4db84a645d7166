// Matching request paths against the route table's patterns.
#include "routes.hpp"

#include <stdexcept>

namespace orlavex::server {

namespace {

// Needs at least one character between the braces, so "{}" counts as literal text.
bool isParam(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::vector<std::string> splitPattern(const std::string& pattern) {
  if (pattern.empty() || pattern[0] != '/') throw std::logic_error("route pattern must start with '/': " + pattern);
  std::vector<std::string> out;
  std::size_t pos = 1;
  // The `<=` lets a trailing slash produce a final empty segment: "/a/" gives "a" and "", and "/"
  // gives one empty segment.
  while (pos <= pattern.size()) {
    auto slash = pattern.find('/', pos);
    if (slash == std::string::npos) slash = pattern.size();
    out.push_back(pattern.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

// On a mismatch `params` may hold values captured before the failing segment, so use it only when
// this returns true.
bool pathMatches(const Route& route, const std::vector<std::string>& segments, RouteParams& params) {
  if (route.segments.size() != segments.size()) return false;
  params.clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& want = route.segments[i];
    if (isParam(want)) {
      params.emplace_back(want.substr(1, want.size() - 2), segments[i]);
    } else if (want != segments[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::string& Call::param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  // Asking for a name the pattern lacks is a mistake in the route table or handler, not in the
  // request, hence logic_error.
  throw std::logic_error("route has no parameter " + std::string(name));
}

const User& Call::user() const {
  if (!caller) throw std::logic_error("route does not require a signed-in caller");
  return *caller;
}

void RouteTable::add(Route route) {
  route.segments = splitPattern(route.pattern);
  // Both checks throw before the push, so a rejected route leaves the table as it was.
  for (const auto& existing : routes_) {
    if (existing.method == route.method && existing.segments == route.segments)
      throw std::logic_error("route registered twice: " + route.method + " " + route.pattern);
  }
  routes_.push_back(std::move(route));
}

RouteTable::Match RouteTable::match(std::string_view method, const std::vector<std::string>& segments) const {
  Match m;
  // The first row that fits wins, so a literal path is registered before a parameter that could also match it.
  for (const auto& route : routes_) {
    RouteParams params;
    if (!pathMatches(route, segments, params)) continue;
    // The search goes on after a path match with another method, since a later row may take this
    // one. If none does, pathKnown stays true with no route.
    m.pathKnown = true;
    if (route.method == method) {
      // This points into the vector, and a later add() may move its elements, so register all
      // routes before keeping a match.
      m.route = &route;
      m.params = std::move(params);
      return m;
    }
  }
  return m;
}

}  // namespace orlavex::server
