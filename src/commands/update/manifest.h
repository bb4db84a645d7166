#pragma once
// The update manifest a release publishes (latest.json):
//   {"version": "0.1.13", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../orlavex-0.1.13-linux-x86_64.tar.gz",
//                                   "signature": "<Base64 of the minisign signature file>",
//                                   "size": 48213760}}}
// Platforms are keyed by operating system and processor. "size" (bytes) is
// optional; when present a download of any other length is refused.
// The manifest itself is not signed, so its "version" alone proves nothing:
// the package's signature carries, in its trusted comment, the version the
// release tool packed ("orlavex 0.1.13 linux-x86_64"), and only that is
// believed.
#include <cstdint>
#include <optional>
#include <string>

#include "bibletext/result.h"
#include "commands/update/release_version.h"

namespace orlavex::update {

struct PlatformPackage {
  std::string url;
  std::string signature;  // Base64 of the signature file, as published
  std::optional<std::uint64_t> size;
};

struct UpdateManifest {
  std::string version;
  ReleaseVersion parsedVersion;
  std::string notes;
  std::string pubDate;
  // The entry of this build's platform, when the release has one.
  std::optional<PlatformPackage> package;
};

// The key of the platform this program was built for, e.g. "linux-x86_64".
std::string currentPlatformKey();

// Reads the manifest text and picks the entry of `platformKey`. Fails with a
// sentence naming what is wrong (not JSON, missing or malformed version,
// a platform entry without url or signature).
Result<UpdateManifest> parseManifest(const std::string& text, const std::string& platformKey);

// The version a verified trusted comment names ("orlavex <version> ..."),
// nullopt when it names none.
std::optional<std::string> signedReleaseVersion(const std::string& trustedComment);

// Accepts a verified package only when its trusted comment names exactly the
// manifest's version and that version is newer than the running one, so that
// an older signed package relabelled as newer in the manifest never installs.
Status checkSignedVersion(const std::string& trustedComment, const std::string& manifestVersion,
                          const std::string& runningVersion);

}  // namespace orlavex::update
