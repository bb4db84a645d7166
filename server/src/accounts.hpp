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
// `email` in its normalised form (account_rules.hpp).
std::optional<User> findUserByEmail(Database& db, const std::string& email);

// Stores a new account; false when the e-mail address is taken.
bool insertUser(Database& db, const User& user);
void recordLogin(Database& db, const std::string& userId, const std::string& when);
void setDisplayName(Database& db, const std::string& userId, const std::string& displayName);
// Replaces the password hash only while it is still `expectedHash`; false when it changed meanwhile.
bool replacePasswordHash(Database& db, const std::string& userId, const std::string& expectedHash,
                         const std::string& newHash);
void setPasswordHash(Database& db, const std::string& userId, const std::string& newHash);
// Makes the account with this (normalised) e-mail address an Admin; false when there is none.
bool promoteToAdmin(Database& db, const std::string& email);
bool hasActiveAdmin(Database& db);

nlohmann::json userJson(const User& user);         // the account record
nlohmann::json managedUserJson(const User& user);  // plus lastLoginAt and sessionVersion

// Bumps sessionVersion and ends every session with its refresh tokens: every
// session of the user ends at once (access tokens carry the version they were
// issued for).
void endAllSessions(Database& db, const std::string& userId);

// The column list that rowToUser reads, in order.
inline constexpr const char* kUserColumns =
    "id, email, display_name, password_hash, role, church_id, is_email_verified, is_active, session_version, "
    "created_at, last_login_at";
User rowToUser(const Statement& row);

}  // namespace orlavex::server
