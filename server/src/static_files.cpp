/*
 * Turns a request path into a file under the web root and decides how much of that file to send.
 * resolveStaticFile finds the file and its content type; planFileAnswer then works from the file's
 * size and modification time alone, without opening it, and settles status, headers, offset and
 * length. The entity tag and date written by fileEtag and httpDate come back in later conditional
 * requests, where planFileAnswer compares them with the current file, so their formats must stay
 * matched to the parsing here. A separate function builds the content security policy for pages.
 */
#include "static_files.hpp"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "util.hpp"

namespace orlavex::server {

namespace fs = std::filesystem;

// Only the last extension counts, in any letter case: "app.js.map" is looked up as ".map".
// Unlisted types are sent as plain bytes.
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
  // The containment test at the end compares text, so the root must have its own links resolved
  // first.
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
  // Only the bare root stands for index.html; a folder further down is not a regular file and
  // gives nothing.
  if (segments.empty()) candidate /= "index.html";
  const fs::path resolved = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  // Symbolic links may not lead outside the root either.
  const auto rel = resolved.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  // The type and the index.html test use the name after links are resolved, at whatever depth it
  // lies.
  return StaticFile{resolved.string(), contentTypeFor(resolved.string()), resolved.filename() == "index.html"};
}

// The quotes belong to the tag, as HTTP requires. Size 4096 and modification time 255 ns give
// "1000-ff" in hexadecimal, so an edit that keeps the size still changes the tag through its time.
std::string fileEtag(const FileVersion& file) {
  char text[64];
  std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(file.size),
                static_cast<unsigned long long>(file.modifiedNs));
  return text;
}

// Day and month names come from fixed tables because HTTP dates are English whatever the locale. 0
// gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string httpDate(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::optional<std::int64_t> parseHttpDate(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[4] = {}, month[4] = {};
  int mday = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n is not counted among the seven conversions and is reached only after GMT has matched.
  // Comparing it with the length therefore refuses both a missing GMT and trailing text. The day
  // name is read but not checked.
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", day, &mday, month, &year, &hour, &minute, &second,
                  &used) != 7 ||
      used != static_cast<int>(text.size()))
    return std::nullopt;
  tm parts{};
  parts.tm_mon = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string(month) == kMonths[i]) parts.tm_mon = i;
  // Second 60 is let through for leap seconds.
  if (parts.tm_mon < 0 || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  parts.tm_mday = mday;
  parts.tm_year = year - 1900;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; mktime would shift them by the server's time zone.
  return static_cast<std::int64_t>(timegm(&parts));
}

namespace {

// True when a list of entity tags (If-None-Match) names `etag`, compared
// weakly as that header wants: W/ prefixes do not matter.
bool listNames(const std::string& list, const std::string& etag) {
  if (trim(list) == "*") return true;
  std::size_t pos = 0;
  while (pos < list.size()) {
    auto comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string tag = trim(list.substr(pos, comma - pos));
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag == etag) return true;
    // After the last tag comma equals the list's size, so this step ends the loop.
    pos = comma + 1;
  }
  return false;
}

// from_chars takes no sign or leading space for an unsigned number and reports overflow; the end
// test refuses leftovers such as "12x". On failure out may already have been written.
bool parseNumber(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The part starts as the whole file. A range that is ignored simply returns it as it stands, and
// only the 304, 416 and 206 branches change it. The conditional headers come before the range, so
// a current copy gets 304 even when a range was asked for.
FilePart planFileAnswer(const HttpRequest& request, const FileVersion& file) {
  FilePart part;
  const std::string etag = fileEtag(file);
  // HTTP dates carry whole seconds. Without dropping the fraction, a client returning our own
  // Last-Modified would seem out of date.
  const std::int64_t modified = file.modifiedNs / 1000000000;
  part.headers = {{"ETag", etag}, {"Last-Modified", httpDate(modified)}, {"Accept-Ranges", "bytes"}};
  part.length = file.size;

  // The client's copy is current: If-None-Match decides when sent, else If-Modified-Since.
  if (const auto* match = request.header("if-none-match")) {
    if (listNames(*match, etag)) {
      part.status = 304;
      part.length = 0;
      return part;
    }
  } else if (const auto* since = request.header("if-modified-since")) {
    const auto date = parseHttpDate(trim(*since));
    // An unreadable date counts as not sent, and the file is answered in full.
    if (date && modified <= *date) {
      part.status = 304;
      part.length = 0;
      return part;
    }
  }

  const auto* range = request.header("range");
  if (!range) return part;
  // A range of another version of the file must not be patched into this one: the whole file instead.
  if (const auto* ifRange = request.header("if-range")) {
    const std::string v = trim(*ifRange);
    // If-Range needs an exact match. A weak tag starts with W/, not a quote, so it is tried as a
    // date, fails to parse and leads to the whole file.
    const bool current = v.rfind("\"", 0) == 0 ? v == etag : parseHttpDate(v) == modified;
    if (!current) return part;
  }
  const std::string spec = trim(*range);
  if (toLower(spec.substr(0, 6)) != "bytes=") return part;  // a unit we do not know: ignored
  const std::string set = trim(spec.substr(6));
  // Several ranges are answered with the whole file (allowed, and simpler for everyone).
  if (set.find(',') != std::string::npos) return part;
  const auto dash = set.find('-');
  if (dash == std::string::npos) return part;
  const std::string_view firstText = std::string_view(set).substr(0, dash);
  const std::string_view lastText = std::string_view(set).substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  const auto unsatisfiable = [&] {
    part.status = 416;
    part.length = 0;
    part.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file.size));
    return part;
  };
  if (firstText.empty()) {
    // The last N bytes.
    if (!parseNumber(lastText, last)) return part;
    // Refusing an empty file here keeps file.size - 1 below from wrapping round.
    if (last == 0 || file.size == 0) return unsatisfiable();
    // For 1000 bytes, "-200" gives 800 to 999, and "-5000" asks for more than there is and gives 0
    // to 999.
    first = last >= file.size ? 0 : file.size - last;
    last = file.size - 1;
  } else {
    if (!parseNumber(firstText, first)) return part;
    if (lastText.empty()) {
      // For an empty file the 0 is only a placeholder: first cannot be below the size, so the test
      // further down answers 416.
      last = file.size == 0 ? 0 : file.size - 1;
    } else if (!parseNumber(lastText, last) || last < first) {
      return part;  // malformed: ignored, as a range header that cannot be read must be
    }
    // Must come before the clamp, since it proves the size is not zero. For 1000 bytes, "990-2000"
    // becomes 990 to 999, while "1000-" is refused.
    if (first >= file.size) return unsatisfiable();
    if (last >= file.size) last = file.size - 1;
  }
  part.status = 206;
  part.offset = first;
  // Both ends are inclusive, so "0-0" is one byte.
  part.length = last - first + 1;
  part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                 std::to_string(file.size));
  return part;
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
  // Inline styles are allowed but inline scripts are not, so page code must come from files on
  // this server. frame-ancestors 'none' keeps other sites from embedding the page.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
         "font-src 'self' data:; connect-src " + connect +
         "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace orlavex::server
