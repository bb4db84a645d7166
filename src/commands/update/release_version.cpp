// See release_version.h.
#include "commands/update/release_version.h"

#include <algorithm>
#include <cctype>

namespace orlavex::update {

namespace {

// Parses version text into numeric and pre-release parts and puts two parsed versions in order.
// parseReleaseVersion cuts the text with split and checks the numbers with allDigits;
// compareVersions uses allDigits again to tell numeric pre-release parts from words.
bool allDigits(const std::string& part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last part is added even when empty, so "1." yields "1" and "", and the parser can refuse
  // the stray dot.
  parts.push_back(current);
  return parts;
}

}  // namespace

std::optional<ReleaseVersion> parseReleaseVersion(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // Only the first hyphen separates: "1.0.0-beta-2" has the core "1.0.0" and the pre-release
  // "beta-2". Without one, substr takes the whole text.
  const auto dash = text.find('-');
  const std::string core = text.substr(0, dash);
  ReleaseVersion version;
  for (const auto& part : split(core, '.')) {
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned long, so stoul cannot
    // throw.
    if (!allDigits(part) || part.size() > 9) return std::nullopt;
    version.numbers.push_back(std::stoul(part));
  }
  if (dash != std::string::npos) {
    for (const auto& part : split(text.substr(dash + 1), '.')) {
      const bool valid = !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-';
      });
      if (!valid) return std::nullopt;
      version.prerelease.push_back(part);
    }
  }
  return version;
}

int compareVersions(const ReleaseVersion& a, const ReleaseVersion& b) {
  const std::size_t count = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long x = i < a.numbers.size() ? a.numbers[i] : 0;
    const unsigned long y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() && b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;  // the release is newer than its pre-release
  }
  const std::size_t parts = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    if (x == y) continue;
    // Digit runs longer than nine count as words, which keeps stoul within range.
    const bool xNumber = allDigits(x) && x.size() <= 9, yNumber = allDigits(y) && y.size() <= 9;
    if (xNumber && yNumber) return std::stoul(x) < std::stoul(y) ? -1 : 1;
    if (xNumber != yNumber) return xNumber ? -1 : 1;  // numbers sort before words
    return x < y ? -1 : 1;
  }
  // With all shared parts equal, the longer list is newer: "1.0.0-beta" comes before
  // "1.0.0-beta.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace orlavex::update
