/*
 * Parses a request target into path segments and query values, splitting first and decoding
 * afterwards, so an escaped '/', '&' or '=' stays inside its piece. Both outputs are cleared at
 * the start, but a false return can leave them partly filled.
 */
#include "http_types.hpp"

#include "util.hpp"

namespace orlavex::server {

bool parseTarget(const std::string& target, std::vector<std::string>& segments,
                 std::map<std::string, std::string>& query) {
  segments.clear();
  query.clear();
  if (target.empty() || target[0] != '/') return false;
  const auto qpos = target.find('?');
  const std::string_view path = std::string_view(target).substr(0, qpos);
  const std::string_view rest = path.substr(1);
  if (!rest.empty()) {
    std::size_t pos = 0;
    while (true) {
      const auto slash = rest.find('/', pos);
      const auto piece = rest.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
      std::string decoded;
      if (!percentDecode(piece, decoded, false)) return false;
      segments.push_back(std::move(decoded));
      if (slash == std::string_view::npos) break;
      pos = slash + 1;
    }
    // "/notes/" splits into "notes" and ""; that last empty piece goes, while empty pieces in the
    // middle stay.
    if (segments.back().empty()) segments.pop_back();  // trailing slash
  }
  if (qpos != std::string::npos) {
    const std::string_view qs = std::string_view(target).substr(qpos + 1);
    std::size_t pos = 0;
    // The last pair sets amp to the size and pos one past it, which ends the loop. "a=1&&b" gives
    // a="1" and b="", the empty pair being skipped.
    while (pos <= qs.size()) {
      auto amp = qs.find('&', pos);
      if (amp == std::string_view::npos) amp = qs.size();
      const auto pair = qs.substr(pos, amp - pos);
      if (!pair.empty()) {
        const auto eq = pair.find('=');
        std::string key, value;
        if (!percentDecode(pair.substr(0, eq), key, true)) return false;
        if (eq != std::string_view::npos && !percentDecode(pair.substr(eq + 1), value, true)) return false;
        query[key] = value;
      }
      pos = amp + 1;
    }
  }
  return true;
}

}  // namespace orlavex::server
