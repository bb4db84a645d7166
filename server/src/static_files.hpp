// Serving the built front end and published releases: maps a request path
// to a file under its root, refusing anything that would leave it, and
// decides how a request for it is answered (whole, one byte range for a
// download that resumes, or "not modified").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_types.hpp"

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

// The version of a file as opened: its size and modification time.
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since the epoch
};

// How a GET or HEAD of a file is answered: 200 with the whole file, 206 with
// one byte range of it, 304 when the client's copy is current, 416 when the
// range asked for starts past the end.
struct FilePart {
  int status = 200;
  std::uint64_t offset = 0;  // the bytes sent (200 and 206)
  std::uint64_t length = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // validators, Accept-Ranges, Content-Range
};
FilePart planFileAnswer(const HttpRequest& request, const FileVersion& file);

// A strong validator from the size and modification time (a replaced file gets a new one).
std::string fileEtag(const FileVersion& file);
// An HTTP date (IMF-fixdate) and its reverse; nullopt for anything else.
std::string httpDate(std::int64_t secondsSinceEpoch);
std::optional<std::int64_t> parseHttpDate(const std::string& text);

// The content-security policy of every page served from the web root: the
// desktop app's policy, narrowed to this server. Scripts, styles and fonts
// come from the server itself; the API and the hub are the server's own
// origins (`ownOrigins`, plus their ws: forms); the public Bible-text service
// and the song-pack repository (when it is not this server) are the ones the desktop app may reach.
std::string pageContentSecurityPolicy(const std::vector<std::string>& ownOrigins);

}  // namespace orlavex::server
