// Serving the built front end: maps a request path to a file under the web
// root, refusing anything that would leave it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlavex::server {

struct StaticFile {
  std::string path;         // absolute file path inside the root
  std::string contentType;
  bool isIndex = false;     // index.html: never cached, so a new build shows at once
};

// Segments are the decoded request path; "/" gives index.html. Returns nullopt
// for anything missing, a directory, or outside the root (.., symlinks out).
std::optional<StaticFile> resolveStaticFile(const std::string& webRoot, const std::vector<std::string>& segments);

std::string contentTypeFor(const std::string& path);

// The content-security policy of every page served from the web root: the
// desktop app's policy, narrowed to this server. Scripts, styles and fonts
// come from the server itself; the API and the hub are the server's own
// origins (`ownOrigins`, plus their ws: forms); the public Bible-text service
// and the song-pack repository (when it is not this server) are the ones the desktop app may reach.
std::string pageContentSecurityPolicy(const std::vector<std::string>& ownOrigins);

}  // namespace orlavex::server
