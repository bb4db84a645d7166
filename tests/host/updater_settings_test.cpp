/*
 * Checks how updater settings are read: a configured public key is decoded into its id and key
 * bytes, and endpoints plus that key become a registration. The key texts are built here by
 * encoding known bytes twice, once for the key line and once for the whole key file, so decoded
 * bytes can be compared with known values.
 */
#include <gtest/gtest.h>

#include "commands/update/updater_settings.h"

using namespace orlavex;

namespace {

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
  }
  // The loop leaves `i` at the first byte not yet encoded. One byte left gives two letters and two
  // pads: "M" (0x4D) becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    for (int s = 18; s >= 6; s -= 6) out += alphabet[(n >> s) & 63];
    out += "=";
  }
  return out;
}

// A minisign public-key file as the configuration carries it.
std::string configuredKey(const std::string& algorithm = "Ed") {
  // The raw key is 2 tag bytes, 8 id bytes and 32 key bytes, 42 in all, so its base64 is 56
  // letters without padding.
  std::string raw = algorithm;
  for (int i = 0; i < 8; ++i) raw += static_cast<char>(0xA0 + i);  // key id
  for (int i = 0; i < 32; ++i) raw += static_cast<char>(i);         // key
  const std::string file = "untrusted comment: minisign public key A7A6A5A4A3A2A1A0\n" + base64(raw) + "\n";
  return base64(file);
}

}  // namespace

TEST(UpdaterSettings, DecodesTheTwoLineKeyFile) {
  const std::string configured = configuredKey();
  auto key = update::decodePublicKey(configured);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->keyId[0], 0xA0);
  EXPECT_EQ(key->keyId[7], 0xA7);
  EXPECT_EQ(key->key[31], 31);
  auto registration = update::registerUpdater({{"https://example.invalid/latest.json"}, configured});
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->endpoint, "https://example.invalid/latest.json");
}

TEST(UpdaterSettings, RejectsKeysThatCannotVerify) {
  for (const std::string& bad : {std::string(), std::string("not base64!"), base64("no comment\nabc\n"),
                                 configuredKey("ED") /* wrong algorithm tag for a public key */}) {
    EXPECT_FALSE(update::decodePublicKey(bad)) << bad;
  }
  // The key is good here, so the empty endpoint list alone must make the registration fail.
  EXPECT_FALSE(update::registerUpdater({{}, configuredKey()}));
}
