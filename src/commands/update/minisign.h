#pragma once
// Verification of a minisign signature over a downloaded file with the
// embedded public key. The signature file has four lines: an untrusted
// comment, Base64 of algorithm ("Ed" plain, "ED" over the file's BLAKE2b-512
// hash) + key id + Ed25519 signature, a trusted comment, and Base64 of the
// signature over the first signature followed by the trusted comment's text.
// Both signatures must hold and the key id must be the embedded key's.
#include <filesystem>
#include <string>

#include "bibletext/result.h"
#include "commands/update/updater_settings.h"

namespace orlavex::update {

struct MinisignSignature {
  std::string algorithm;  // "Ed" or "ED"
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// Reads the text of a signature file (not its Base64 form).
Result<MinisignSignature> parseSignatureFile(const std::string& text);

// `signatureBase64` is the manifest's signature: Base64 of the signature
// file's text. Reads `file` from disk; nothing in it is run or unpacked.
// Answers the trusted comment once both signatures hold: it is the only text
// about the file that the key's owner vouches for (the manifest is unsigned).
Result<std::string> verifyFileSignature(const std::filesystem::path& file, const std::string& signatureBase64,
                           const MinisignPublicKey& key);

}  // namespace orlavex::update
