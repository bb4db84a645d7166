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

}  // namespace orlavex::server
