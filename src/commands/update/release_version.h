#pragma once
// Release version numbers as the manifest and the embedded configuration
// write them ("0.1.12", "1.0.0-beta.2"): parsed strictly, because a version
// also names the directory an update is installed into, and compared so
// that only a newer release is ever installed.
#include <optional>
#include <string>
#include <vector>

namespace orlavex::update {

struct ReleaseVersion {
  std::vector<unsigned long> numbers;    // at least one: major, minor, patch ...
  std::vector<std::string> prerelease;   // after "-", split at "."; empty for a release
};

// Accepts digits separated by dots (no leading "v", no empty parts), an
// optional "-" and dot-separated letters, digits and hyphens. Anything else,
// including "/" or "..", is refused.
std::optional<ReleaseVersion> parseReleaseVersion(const std::string& text);

// Negative, zero or positive like strcmp. Missing numbers count as 0
// ("1.2" == "1.2.0"); a pre-release is older than its release; pre-release
// parts compare numerically when both are numbers, else as text.
int compareVersions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace orlavex::update
