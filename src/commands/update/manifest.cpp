// See manifest.h.
#include "commands/update/manifest.h"

#include <sstream>

#include "lib/json.h"

namespace orlavex::update {

// Turns a release manifest's text into an UpdateManifest for one platform, and later decides
// whether a package with a verified signature may be installed. parseManifest runs first and
// yields the announced version with the package's url and signature; checkSignedVersion then
// weighs that version against the trusted comment which verification returned. Both paths use
// parseReleaseVersion, and no state is kept between calls.
std::string currentPlatformKey() {
#if defined(__linux__)
  const std::string os = "linux";
#elif defined(__APPLE__)
  const std::string os = "darwin";
#elif defined(_WIN32)
  const std::string os = "windows";
#else
  const std::string os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const std::string cpu = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const std::string cpu = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  const std::string cpu = "i686";
#else
  const std::string cpu = "unknown";
#endif
  return os + "-" + cpu;
}

Result<UpdateManifest> parseManifest(const std::string& text, const std::string& platformKey) {
  // With exceptions off, malformed text comes back as a discarded value, so bad JSON leaves
  // through the same Result as the other failures.
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return fail("The update manifest is not a JSON object");
  UpdateManifest manifest;
  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return fail("The update manifest has no version");
  manifest.version = version->get<std::string>();
  auto parsed = parseReleaseVersion(manifest.version);
  if (!parsed) return fail("The update manifest's version \"" + manifest.version + "\" is not a version number");
  manifest.parsedVersion = *parsed;
  if (auto notes = root.find("notes"); notes != root.end() && notes->is_string()) manifest.notes = *notes;
  if (auto date = root.find("pub_date"); date != root.end() && date->is_string()) manifest.pubDate = *date;

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return fail("The update manifest has no platforms");
  auto entry = platforms->find(platformKey);
  // A platform without an entry is no failure here: package stays empty, and findNewerRelease
  // complains only once the release proves newer than the running version.
  if (entry == platforms->end()) return manifest;
  if (!entry->is_object()) return fail("The update manifest's entry for " + platformKey + " is not an object");
  PlatformPackage package;
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
    return fail("The update manifest's entry for " + platformKey + " has no url");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return fail("The update manifest's entry for " + platformKey + " has no signature");
  package.url = *url;
  package.signature = *signature;
  // A missing or null size leaves nullopt, and the download then falls back to the caller's own
  // limit. A present one must be an unsigned integer: 48213760 passes, -1 and 1.5 are refused.
  if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
    if (!size->is_number_unsigned()) return fail("The update manifest's package size is not a byte count");
    package.size = size->get<std::uint64_t>();
  }
  manifest.package = std::move(package);
  return manifest;
}

std::optional<std::string> signedReleaseVersion(const std::string& trustedComment) {
  std::istringstream words(trustedComment);
  std::string product, version;
  // Extraction splits at whitespace, so "orlavex 0.1.13 linux-x86_64" gives "orlavex" and "0.1.13"
  // and the rest is ignored; a single word makes it fail.
  if (!(words >> product >> version) || product != "orlavex" || !parseReleaseVersion(version)) return std::nullopt;
  return version;
}

Status checkSignedVersion(const std::string& trustedComment, const std::string& manifestVersion,
                          const std::string& runningVersion) {
  const auto signedVersion = signedReleaseVersion(trustedComment);
  if (!signedVersion)
    return fail("The update's signature names no Orlavex version (its signed comment reads \"" + trustedComment +
                "\"), so it cannot be told from an older release: nothing was installed");
  // Compared as text, stricter than compareVersions: "1.2" and "1.2.0" differ here.
  if (*signedVersion != manifestVersion)
    return fail("The update package is signed as version " + *signedVersion + ", not as the " + manifestVersion +
                " the manifest announces: an older release may be passed off as newer, so nothing was installed");
  const auto running = parseReleaseVersion(runningVersion);
  // The inner dereference relies on signedReleaseVersion having returned only text that parses. An
  // equal version is refused too, as is a running version that cannot be parsed.
  if (!running || compareVersions(*parseReleaseVersion(*signedVersion), *running) <= 0)
    return fail("The update package is version " + *signedVersion + ", which is not newer than the running " +
                runningVersion + ": nothing was installed");
  return okStatus();
}

}  // namespace orlavex::update
