// See base64.h.
#include "commands/update/base64.h"

namespace orlavex::update {

// Shifts six bits per character into a buffer and emits a byte whenever eight or more are waiting.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') { ++padding; continue; }
    if (c == '\n' || c == '\r') continue;
    if (padding) return std::nullopt;  // data after padding
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // For "TW" the values 19 and 22 give 1238 in 12 bits; shifting right by 4 yields 77, the
    // letter M, and 4 bits wait. Older bits stay above these until they fall off the top, hence
    // the mask when a byte is taken.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

}  // namespace orlavex::update
