// Decoding of the updater settings (see updater_settings.h).
#include "commands/update/updater_settings.h"

#include "commands/update/base64.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

namespace orlavex::update {

// Turns the configured key text into raw key bytes and pairs them with an endpoint. The text is
// Base64 twice over: the outer layer yields a two-line file, whose second line is decoded again.
// Registration checks the key before the endpoint, so a bad key is the error reported when both
// are wrong.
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
  // 42 bytes are the 2 letters "Ed", 8 of key id and 32 of key; the copies below rely on this size
  // check.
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
  // Only the first endpoint counts: an empty one fails even if others follow.
  if (settings.endpoints.empty() || settings.endpoints.front().empty()) return fail("no update endpoint configured");
  return UpdaterRegistration{settings.endpoints.front(), *key};
}

}  // namespace orlavex::update
