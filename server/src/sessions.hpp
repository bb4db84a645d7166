// Sign-in sessions as stored. Each sign-in (or registration) starts one
// session, a family of refresh tokens: one current token and the rotated
// ones it replaced, kept as digests until they expire so that a rotated
// token presented again is recognised. Ending a session deletes the family;
// access tokens name their session ("sid") and die with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage.hpp"

namespace orlavex::server {

// Creates the session tables (and replaces the token table of older
// databases, whose tokens belonged to no session: their users sign in again).
void ensureSessionSchema(Database& db);

// Starts a session for the user with its first refresh token; returns the session id.
std::string startSession(Database& db, const std::string& userId, std::int64_t sessionVersion,
                         const std::string& tokenDigest, std::int64_t tokenExpiresAt);

struct StoredRefreshToken {
  std::string sessionId;
  std::string userId;
  std::int64_t sessionVersion = 0;  // the user's version when the session started
  std::int64_t expiresAt = 0;       // seconds since the epoch
  std::optional<std::int64_t> rotatedAtMs;  // when it was replaced; absent for the current token
};
std::optional<StoredRefreshToken> findRefreshToken(Database& db, const std::string& tokenDigest);

// Marks the current token rotated and records its successor as the session's current token.
void rotateRefreshToken(Database& db, const std::string& sessionId, const std::string& oldDigest,
                        std::int64_t rotatedAtMs, const std::string& newDigest, std::int64_t newExpiresAt);

// Drops the session's tokens that have expired.
void forgetExpiredTokens(Database& db, const std::string& sessionId, std::int64_t nowSecs);

// True while the session exists and belongs to the user.
bool sessionIsOpen(Database& db, const std::string& sessionId, const std::string& userId);

// Ends one session: its refresh tokens go with it and its access tokens stop working.
void endSession(Database& db, const std::string& sessionId);
// Ends every session of the user.
void endUserSessions(Database& db, const std::string& userId);

// Deletes refresh tokens expired before `nowSecs`, then the sessions left
// with none (their access tokens expired long before their last refresh
// token) and sessions that a revocation outdated (started under an older
// session version of their user). Sessions started within the last day are
// left alone, so one being started is never caught between its two rows.
// Returns the number of sessions deleted.
std::int64_t purgeEndedSessions(Database& db, std::int64_t nowSecs);

}  // namespace orlavex::server
