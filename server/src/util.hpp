// Small helpers shared by the server: time stamps, identifiers, random secrets, text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlavex::server {

// Current UTC time as ISO 8601 with milliseconds, e.g. 2025-03-01T09:30:00.123Z.
std::string nowIso();
// Seconds since the Unix epoch.
std::int64_t nowSeconds();

// A random version-4 UUID in lower case.
std::string newUuid();
// `bytes` random bytes encoded as unpadded base64url.
std::string randomToken(std::size_t bytes);
// Hex of a 32-byte BLAKE2b digest; used to store bearer secrets without keeping them.
std::string digestHex(std::string_view data);

std::string trim(std::string_view text);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// Percent-decoding; '+' stays '+' (paths) unless plusIsSpace (query strings).
// Returns false on a malformed escape.
bool percentDecode(std::string_view in, std::string& out, bool plusIsSpace);

bool isUuid(std::string_view text);

}  // namespace orlavex::server
