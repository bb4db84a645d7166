#pragma once
// Registration of the updater service from the embedded configuration: the
// manifest endpoint and the minisign public key that signs update packages.
#include <array>
#include <cstdint>
#include <string>

#include "lib/config.h"
#include "bibletext/result.h"

namespace orlavex::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct UpdaterRegistration {
  std::string endpoint;
  MinisignPublicKey publicKey;
};

// Decodes the configured key: Base64 of a two-line minisign public-key file
// (an "untrusted comment:" line, then the Base64 key line "Ed" + id + key).
Result<MinisignPublicKey> decodePublicKey(const std::string& base64File);

// Fails when the configuration carries no usable key or no endpoint.
Result<UpdaterRegistration> registerUpdater(const UpdaterSettings& settings);

}  // namespace orlavex::update
