#include "commands/update/updater_settings.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

namespace orlavex::update {

namespace {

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

}  // namespace

Result<MinisignPublicKey> decodePublicKey(const std::string& base64File) {
  if (base64File.empty()) return fail("no public key configured");
  auto fileBytes = decodeBase64(base64File);
  if (!fileBytes) return fail("the public key is not valid Base64");
  std::string file(fileBytes->begin(), fileBytes->end());
  std::istringstream lines(file);
  std::string comment, keyLine;
  std::getline(lines, comment);
  std::getline(lines, keyLine);
  if (!keyLine.empty() && keyLine.back() == '\r') keyLine.pop_back();
  if (comment.rfind("untrusted comment:", 0) != 0) return fail("the public key file has no comment line");
  auto keyBytes = decodeBase64(keyLine);
  if (!keyBytes || keyBytes->size() != 42 || (*keyBytes)[0] != 'E' || (*keyBytes)[1] != 'd')
    return fail("the public key line is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy_n(keyBytes->begin() + 2, 8, key.keyId.begin());
  std::copy_n(keyBytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<UpdaterRegistration> registerUpdater(const UpdaterSettings& settings) {
  auto key = decodePublicKey(settings.pubkey);
  if (!key) return fail(key.error());
  if (settings.endpoints.empty() || settings.endpoints.front().empty()) return fail("no update endpoint configured");
  return UpdaterRegistration{settings.endpoints.front(), *key};
}

}  // namespace orlavex::update
