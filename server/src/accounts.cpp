// Account rows: lookups, creation and the few updates of an account's own fields.
#include "accounts.hpp"

#include "sessions.hpp"

namespace orlavex::server {

bool isRole(const std::string& role) {
  for (const char* r : kRoles)
    if (role == r) return true;
  return false;
}

User rowToUser(const Statement& row) {
  User u;
  u.id = row.text(0);
  u.email = row.text(1);
  u.displayName = row.text(2);
  u.passwordHash = row.text(3);
  u.role = row.text(4);
  u.churchId = row.optionalText(5);
  u.isEmailVerified = row.integer(6) != 0;
  u.isActive = row.integer(7) != 0;
  u.sessionVersion = row.integer(8);
  u.createdAt = row.text(9);
  u.lastLoginAt = row.optionalText(10);
  return u;
}

std::optional<User> findUserById(Database& db, const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return rowToUser(st);
}

std::optional<User> findUserByEmail(Database& db, const std::string& email) {
  auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?1");
  st.bind(1, email);
  if (!st.step()) return std::nullopt;
  return rowToUser(st);
}

nlohmann::json userJson(const User& u) {
  return {{"id", u.id},
          {"email", u.email},
          {"displayName", u.displayName},
          {"role", u.role},
          {"churchId", u.churchId ? nlohmann::json(*u.churchId) : nlohmann::json(nullptr)},
          {"isEmailVerified", u.isEmailVerified},
          {"isActive", u.isActive},
          {"createdAt", u.createdAt}};
}

nlohmann::json managedUserJson(const User& u) {
  auto j = userJson(u);
  j["lastLoginAt"] = u.lastLoginAt ? nlohmann::json(*u.lastLoginAt) : nlohmann::json(nullptr);
  j["sessionVersion"] = u.sessionVersion;
  return j;
}

void endAllSessions(Database& db, const std::string& userId) {
  db.prepare("UPDATE users SET session_version = session_version + 1 WHERE id = ?1").bindAll(userId).run();
  endUserSessions(db, userId);
}

bool insertUser(Database& db, const User& u) {
  try {
    db.prepare(
          "INSERT INTO users (id, email, display_name, password_hash, role, church_id, is_email_verified, is_active, "
          "session_version, created_at, last_login_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bindAll(u.id, u.email, u.displayName, u.passwordHash, u.role, u.churchId, u.isEmailVerified, u.isActive,
                 u.sessionVersion, u.createdAt, u.lastLoginAt)
        .run();
    return true;
  } catch (const StorageError& e) {
    if (e.isConstraint()) return false;
    throw;
  }
}

void recordLogin(Database& db, const std::string& userId, const std::string& when) {
  db.prepare("UPDATE users SET last_login_at = ?1 WHERE id = ?2").bindAll(when, userId).run();
}

void setDisplayName(Database& db, const std::string& userId, const std::string& displayName) {
  db.prepare("UPDATE users SET display_name = ?1 WHERE id = ?2").bindAll(displayName, userId).run();
}

bool replacePasswordHash(Database& db, const std::string& userId, const std::string& expectedHash,
                         const std::string& newHash) {
  db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2 AND password_hash = ?3")
      .bindAll(newHash, userId, expectedHash)
      .run();
  return db.changes() > 0;
}

void setPasswordHash(Database& db, const std::string& userId, const std::string& newHash) {
  db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2").bindAll(newHash, userId).run();
}

bool promoteToAdmin(Database& db, const std::string& email) {
  db.prepare("UPDATE users SET role = 'Admin' WHERE email = ?1").bindAll(email).run();
  return db.changes() > 0;
}

bool hasActiveAdmin(Database& db) {
  auto st = db.prepare("SELECT 1 FROM users WHERE role = 'Admin' AND is_active = 1 LIMIT 1");
  return st.step();
}

}  // namespace orlavex::server
