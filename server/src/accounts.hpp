// User accounts as stored, and the records the client reads about them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "storage.hpp"

namespace orlavex::server {

inline constexpr const char* kRoles[] = {"Member", "Presenter", "Pastor", "Admin"};
bool isRole(const std::string& role);

struct User {
  std::string id;
  std::string email;
  std::string displayName;
  std::string passwordHash;
  std::string role;
  std::optional<std::string> churchId;
  bool isEmailVerified = false;
  bool isActive = true;
  std::int64_t sessionVersion = 1;
  std::string createdAt;
  std::optional<std::string> lastLoginAt;
};

std::optional<User> findUserById(Database& db, const std::string& id);
std::optional<User> findUserByEmail(Database& db, const std::string& email);

nlohmann::json userJson(const User& user);         // the account record
nlohmann::json managedUserJson(const User& user);  // plus lastLoginAt and sessionVersion

// Bumps sessionVersion and drops every refresh token: every session of the
// user ends at once (access tokens carry the version they were issued for).
void endAllSessions(Database& db, const std::string& userId);

// The column list that rowToUser reads, in order.
inline constexpr const char* kUserColumns =
    "id, email, display_name, password_hash, role, church_id, is_email_verified, is_active, session_version, "
    "created_at, last_login_at";
User rowToUser(const Statement& row);

}  // namespace orlavex::server
