// Credentials: argon2id password hashes, HS256 access tokens that carry the
// user's session version and the session they belong to, the derivation of a
// refresh token's successor, and the signing secret kept in the data directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlavex::server {

// Reads DATA_DIR/jwt-secret, creating it (owner-only) with 64 random bytes on first start.
std::string loadOrCreateSigningSecret(const std::string& dataDir);

std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);
// A random password that meets the rule, for administrator resets.
std::string temporaryPassword();

struct AccessClaims {
  std::string userId;
  std::int64_t sessionVersion = 0;
  std::int64_t expiresAt = 0;
  std::string sessionId;  // the sign-in the token belongs to ("sid")
};

class TokenSigner {
 public:
  TokenSigner(std::string secret, std::int64_t lifetimeSeconds);
  std::string issue(const std::string& userId, std::int64_t sessionVersion, const std::string& role,
                    const std::string& sessionId) const;
  // Signature, algorithm and (unless allowExpired) expiry checked; nullopt for anything else.
  std::optional<AccessClaims> verify(const std::string& token, bool allowExpired = false) const;
  std::int64_t lifetimeSeconds() const { return lifetimeSeconds_; }

  // The refresh token that replaces `refreshToken` when it is rotated. It is
  // derived with a key only the server holds, so the same replacement can be
  // handed out again for a moment (two tabs refreshing at once) while only
  // digests of refresh tokens are ever stored.
  std::string successorOf(const std::string& refreshToken) const;

 private:
  std::string secret_;
  std::int64_t lifetimeSeconds_;
  std::string successorKey_;
};

}  // namespace orlavex::server
