#pragma once
// Standard Base64 decoding for the updater's key and signature texts.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orlavex::update {

// Line breaks are skipped; any other character outside the alphabet, or data
// after the padding, answers nullopt.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace orlavex::update
