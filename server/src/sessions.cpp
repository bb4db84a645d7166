#include "sessions.hpp"

#include <cstdio>
#include <ctime>

#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr const char* kSessionSchema = R"SQL(
CREATE TABLE IF NOT EXISTS auth_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_version INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_auth_sessions_user ON auth_sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  rotated_at_ms INTEGER
);
CREATE INDEX IF NOT EXISTS idx_refresh_tokens_session ON refresh_tokens(session_id);
)SQL";

// A time as nowIso() writes it, to compare with the stored creation times.
std::string isoAt(std::int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

void ensureSessionSchema(Database& db) {
  if (db.isPostgres()) return;  // its migrations made these tables
  Transaction tx(db);
  // The older table kept tokens per user, without sessions; it cannot be carried over.
  const bool oldTable = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'refresh_tokens'").step();
  if (oldTable && !hasColumn(db, "refresh_tokens", "session_id")) db.exec("DROP TABLE refresh_tokens");
  db.exec(kSessionSchema);
  tx.commit();
}

std::string startSession(Database& db, const std::string& userId, std::int64_t sessionVersion,
                         const std::string& tokenDigest, std::int64_t tokenExpiresAt) {
  const std::string id = randomToken(18);
  db.prepare("INSERT INTO auth_sessions (id, user_id, session_version, created_at) VALUES (?1, ?2, ?3, ?4)")
      .bindAll(id, userId, sessionVersion, nowIso())
      .run();
  db.prepare("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?1, ?2, ?3)")
      .bindAll(tokenDigest, id, tokenExpiresAt)
      .run();
  return id;
}

std::optional<StoredRefreshToken> findRefreshToken(Database& db, const std::string& tokenDigest) {
  auto st = db.prepare(
      "SELECT t.session_id, s.user_id, s.session_version, t.expires_at, t.rotated_at_ms "
      "FROM refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id WHERE t.token_hash = ?1");
  st.bind(1, tokenDigest);
  if (!st.step()) return std::nullopt;
  StoredRefreshToken t;
  t.sessionId = st.text(0);
  t.userId = st.text(1);
  t.sessionVersion = st.integer(2);
  t.expiresAt = st.integer(3);
  if (!st.isNull(4)) t.rotatedAtMs = st.integer(4);
  return t;
}

void rotateRefreshToken(Database& db, const std::string& sessionId, const std::string& oldDigest,
                        std::int64_t rotatedAtMs, const std::string& newDigest, std::int64_t newExpiresAt) {
  db.prepare("UPDATE refresh_tokens SET rotated_at_ms = ?1 WHERE token_hash = ?2 AND session_id = ?3")
      .bindAll(rotatedAtMs, oldDigest, sessionId)
      .run();
  db.prepare("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?1, ?2, ?3)")
      .bindAll(newDigest, sessionId, newExpiresAt)
      .run();
}

void forgetExpiredTokens(Database& db, const std::string& sessionId, std::int64_t nowSecs) {
  db.prepare("DELETE FROM refresh_tokens WHERE session_id = ?1 AND expires_at < ?2").bindAll(sessionId, nowSecs).run();
}

bool sessionIsOpen(Database& db, const std::string& sessionId, const std::string& userId) {
  auto st = db.prepare("SELECT 1 FROM auth_sessions WHERE id = ?1 AND user_id = ?2");
  st.bindAll(sessionId, userId);
  return st.step();
}

void endSession(Database& db, const std::string& sessionId) {
  db.prepare("DELETE FROM refresh_tokens WHERE session_id = ?1").bindAll(sessionId).run();
  db.prepare("DELETE FROM auth_sessions WHERE id = ?1").bindAll(sessionId).run();
}

void endUserSessions(Database& db, const std::string& userId) {
  db.prepare("DELETE FROM refresh_tokens WHERE session_id IN (SELECT id FROM auth_sessions WHERE user_id = ?1)")
      .bindAll(userId)
      .run();
  db.prepare("DELETE FROM auth_sessions WHERE user_id = ?1").bindAll(userId).run();
}

std::int64_t purgeEndedSessions(Database& db, std::int64_t nowSecs) {
  Transaction tx(db);
  db.prepare("DELETE FROM refresh_tokens WHERE expires_at < ?1").bindAll(nowSecs).run();
  db.prepare(
        "DELETE FROM auth_sessions WHERE created_at < ?1 AND ("
        " NOT EXISTS (SELECT 1 FROM refresh_tokens t WHERE t.session_id = auth_sessions.id) OR"
        " session_version <> (SELECT u.session_version FROM users u WHERE u.id = auth_sessions.user_id))")
      .bindAll(isoAt(nowSecs - 24 * 60 * 60))
      .run();
  const std::int64_t removed = db.changes();
  tx.commit();
  return removed;
}

}  // namespace orlavex::server
