// Credentials: argon2id password hashes, HS256 access tokens that carry the
// user's session version, and the signing secret kept in the data directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlavex::server {

// Reads DATA_DIR/jwt-secret, creating it (owner-only) with 64 random bytes on first start.
std::string loadOrCreateSigningSecret(const std::string& dataDir);

std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);
// At least 8 characters with an upper-case letter, a lower-case letter and a digit.
bool passwordMeetsRule(const std::string& password);
// A random password that meets the rule, for administrator resets.
std::string temporaryPassword();

struct AccessClaims {
  std::string userId;
  std::int64_t sessionVersion = 0;
  std::int64_t expiresAt = 0;
};

class TokenSigner {
 public:
  TokenSigner(std::string secret, std::int64_t lifetimeSeconds)
      : secret_(std::move(secret)), lifetimeSeconds_(lifetimeSeconds) {}
  std::string issue(const std::string& userId, std::int64_t sessionVersion, const std::string& role) const;
  // Signature, algorithm and expiry checked; nullopt for anything else.
  std::optional<AccessClaims> verify(const std::string& token) const;
  std::int64_t lifetimeSeconds() const { return lifetimeSeconds_; }

 private:
  std::string secret_;
  std::int64_t lifetimeSeconds_;
};

}  // namespace orlavex::server
