#include "accounts.hpp"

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
  db.prepare("DELETE FROM refresh_tokens WHERE user_id = ?1").bindAll(userId).run();
}

}  // namespace orlavex::server
