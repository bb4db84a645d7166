#include "static_files.hpp"

#include <filesystem>

#include "util.hpp"

namespace orlavex::server {

namespace fs = std::filesystem;

std::string contentTypeFor(const std::string& path) {
  const std::string ext = toLower(fs::path(path).extension().string());
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                {".gif", "image/gif"},
      {".webp", "image/webp"},                {".ico", "image/x-icon"},
      {".woff", "font/woff"},                 {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},                   {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},           {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"}, {".deb", "application/vnd.debian.binary-package"},
      {".minisig", "text/plain; charset=utf-8"}};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::optional<StaticFile> resolveStaticFile(const std::string& webRoot, const std::vector<std::string>& segments) {
  if (webRoot.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(webRoot, ec);
  if (ec) return std::nullopt;
  fs::path candidate = root;
  for (const auto& s : segments) {
    // Decoded segments must be plain names: no parent steps, no hidden separators.
    if (s.empty() || s == "." || s == ".." || s.find('/') != std::string::npos ||
        s.find('\\') != std::string::npos || s.find('\0') != std::string::npos)
      return std::nullopt;
    candidate /= s;
  }
  if (segments.empty()) candidate /= "index.html";
  const fs::path resolved = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  // Symbolic links may not lead outside the root either.
  const auto rel = resolved.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return StaticFile{resolved.string(), contentTypeFor(resolved.string()), resolved.filename() == "index.html"};
}

std::string pageContentSecurityPolicy(const std::vector<std::string>& ownOrigins) {
  std::string connect = "'self'";
  for (const auto& origin : ownOrigins) {
    if (origin.find('[') != std::string::npos) continue;  // a policy cannot name an IPv6 address
    connect += " " + origin;
    if (origin.rfind("http://", 0) == 0) connect += " ws://" + origin.substr(7);
    else if (origin.rfind("https://", 0) == 0) connect += " wss://" + origin.substr(8);
  }
  // The song-pack addresses come with a leading space, or are empty when the packs come from this server.
  connect += " https://" ORLAVEX_BIBLE_SERVICE_HOST ORLAVEX_SONG_PACK_ORIGINS;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
         "font-src 'self' data:; connect-src " + connect +
         "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace orlavex::server
