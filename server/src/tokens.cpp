/*
 * Makes and checks sign-in credentials: password hashes, temporary passwords, access tokens (JWTs)
 * and the successors of refresh tokens. A secret kept in the data folder outlives a restart, so
 * tokens signed with it can still be verified afterwards. TokenSigner signs and checks with the
 * secret it is given, and derives a second key from it for successors. Password hashing depends on
 * neither key.
 */
#include "tokens.hpp"

#include <fcntl.h>
#include <jwt.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr std::size_t kSecretBytes = 64;

struct JwtFree {
  void operator()(jwt_t* j) const { jwt_free(j); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtFree>;

}  // namespace

// Returns the stored secret, making it on first use. A file of 32 to 64 bytes is used as it is,
// and a longer one only up to its first 64. Replacing the file changes the key, so tokens signed
// under the old one stop verifying.
std::string loadOrCreateSigningSecret(const std::string& dataDir) {
  const std::string path = dataDir + "/jwt-secret";
  // A new secret is written whole to a private temporary file and then linked
  // into place: link() refuses when the name exists, so when two processes
  // start together on a fresh folder one wins and the other reads the
  // winner's complete secret, never a half-written one.
  if (::access(path.c_str(), F_OK) != 0) {
    std::string temp = dataDir + "/.jwt-secret-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error("cannot create the signing secret " + path + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    std::string secret(kSecretBytes, '\0');
    randombytes_buf(secret.data(), secret.size());
    // The bytes are flushed to disk before link() gives them their final name, and a short write
    // counts as a failure.
    const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    // Kept now because unlink() may overwrite errno.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked) return secret;
    if (!written) throw std::runtime_error("cannot write the signing secret " + path);
    // EEXIST means another process linked its secret first; ours is dropped and theirs is read
    // below.
    if (linkError != EEXIST)
      throw std::runtime_error("cannot create the signing secret " + path + ": " + std::strerror(linkError));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read the signing secret " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);  // keep it owner-only even if someone loosened it
  std::string secret(kSecretBytes, '\0');
  const ssize_t n = ::read(fd, secret.data(), secret.size());
  ::close(fd);
  if (n < 32) throw std::runtime_error("the signing secret " + path + " is too short; delete it to make a new one");
  secret.resize(static_cast<std::size_t>(n));
  return secret;
}

// The result holds the algorithm, its limits and a random salt, so one password gives a different
// string each time and has to be checked with verifyPassword(), not by comparing hashes.
std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

// Hashes again with the salt and limits held in `hash`, so stored hashes still verify after the
// limits in hashPassword() change. A malformed hash gives false, like a wrong password.
bool verifyPassword(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

std::string temporaryPassword() {
  // Letters and digits without look-alikes (0/O, 1/l/I), easy to read out.
  static constexpr char kUpper[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  static constexpr char kLower[] = "abcdefghijkmnopqrstuvwxyz";
  static constexpr char kDigit[] = "23456789";
  static const std::string kAll = std::string(kUpper) + kLower + kDigit;
  std::string out;
  // One character of each kind is guaranteed; the other 11 come from all 57 (24 + 25 + 8). The - 1
  // leaves out the literal's closing zero byte.
  out += kUpper[randombytes_uniform(sizeof kUpper - 1)];
  out += kLower[randombytes_uniform(sizeof kLower - 1)];
  out += kDigit[randombytes_uniform(sizeof kDigit - 1)];
  while (out.size() < 14) out += kAll[randombytes_uniform(static_cast<std::uint32_t>(kAll.size()))];
  // Without this shuffle the first three places would always be upper case, lower case, digit.
  for (std::size_t i = out.size() - 1; i > 0; --i)
    std::swap(out[i], out[randombytes_uniform(static_cast<std::uint32_t>(i + 1))]);
  return out;
}

TokenSigner::TokenSigner(std::string secret, std::int64_t lifetimeSeconds)
    : secret_(std::move(secret)), lifetimeSeconds_(lifetimeSeconds), successorKey_(crypto_auth_hmacsha256_KEYBYTES, '\0') {
  // A key of its own for successors, so that one secret is never used for two jobs.
  static constexpr char kContext[] = "orlavex refresh-token successor";
  // The secret is the hash's key, capped at the library's maximum, and the context is its message.
  // Changing either changes the successors.
  crypto_generichash(reinterpret_cast<unsigned char*>(successorKey_.data()), successorKey_.size(),
                     reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1,
                     reinterpret_cast<const unsigned char*>(secret_.data()),
                     std::min<std::size_t>(secret_.size(), crypto_generichash_KEYBYTES_MAX));
}

// No random input goes in, so the same refresh token gives the same successor on each call.
std::string TokenSigner::successorOf(const std::string& refreshToken) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(refreshToken.data()), refreshToken.size(),
                         reinterpret_cast<const unsigned char*>(successorKey_.data()));
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The 32 bytes become 43 characters; the computed length is 44 because it counts the closing
  // zero, which the resize removes.
  std::string out(sodium_base64_encoded_len(sizeof mac, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), mac, sizeof mac, variant);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string TokenSigner::issue(const std::string& userId, std::int64_t sessionVersion, const std::string& role,
                               const std::string& sessionId) const {
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) throw std::runtime_error("cannot create a token");
  JwtPtr jwt(raw);
  const std::int64_t now = nowSeconds();
  // Each call returns 0 on success, so the chain stops at the first failure. With a lifetime of
  // 900, a token issued at 1000 gets exp 1900.
  if (jwt_add_grant(jwt.get(), "iss", "orlavex-server") || jwt_add_grant(jwt.get(), "sub", userId.c_str()) ||
      jwt_add_grant(jwt.get(), "role", role.c_str()) || jwt_add_grant_int(jwt.get(), "sv", sessionVersion) ||
      jwt_add_grant(jwt.get(), "sid", sessionId.c_str()) ||
      jwt_add_grant_int(jwt.get(), "iat", now) || jwt_add_grant_int(jwt.get(), "exp", now + lifetimeSeconds_) ||
      jwt_add_grant(jwt.get(), "jti", randomToken(9).c_str()) ||
      jwt_set_alg(jwt.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(secret_.data()),
                  static_cast<int>(secret_.size())))
    throw std::runtime_error("cannot sign a token");
  char* encoded = jwt_encode_str(jwt.get());
  if (!encoded) throw std::runtime_error("cannot sign a token");
  std::string token(encoded);
  std::free(encoded);
  return token;
}

// Gives no result for a token it does not accept. allowExpired drops only the time check;
// signature, algorithm and claims are still required.
std::optional<AccessClaims> TokenSigner::verify(const std::string& token, bool allowExpired) const {
  if (token.empty() || token.size() > 4096) return std::nullopt;
  jwt_t* raw = nullptr;
  if (jwt_decode(&raw, token.c_str(), reinterpret_cast<const unsigned char*>(secret_.data()),
                 static_cast<int>(secret_.size())) != 0)
    return std::nullopt;
  JwtPtr jwt(raw);
  // The key alone is not enough: a token must say it was signed the one way we sign.
  if (jwt_get_alg(jwt.get()) != JWT_ALG_HS256) return std::nullopt;
  const char* sub = jwt_get_grant(jwt.get(), "sub");
  const char* sid = jwt_get_grant(jwt.get(), "sid");
  // jwt_get_grant_int() returns 0 for a missing claim and reports it through errno, so clearing
  // errno first tells a missing sv from a real 0.
  errno = 0;
  const long sv = jwt_get_grant_int(jwt.get(), "sv");
  if (errno) return std::nullopt;
  const long exp = jwt_get_grant_int(jwt.get(), "exp");
  // Every token names its session: one without (issued before sessions were named) is not accepted.
  if (errno || !sub || !sid || !*sid) return std::nullopt;
  // A token is still accepted in the second it expires: exp 1900 passes at 1900 and fails at 1901.
  if (!allowExpired && exp < nowSeconds()) return std::nullopt;
  return AccessClaims{sub, sv, exp, sid};
}

}  // namespace orlavex::server
