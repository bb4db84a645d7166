// User accounts as stored, and the records the client reads about them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage.hpp"

namespace orlavex::server {

inline constexpr const char* kRoles[] = {"Member", "Presenter", "Pastor", "Admin"};
bool isRole(const std::string& role);

// Where an account's password came from. A temporary one (an administrator's
// reset) opens one sign-in; after that it is spent and serves only as the
// current password when its owner chooses a new one.
enum class PasswordKind : int { Chosen = 0, Temporary = 1, TemporarySpent = 2 };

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
  PasswordKind passwordKind = PasswordKind::Chosen;
};

// The account table's indexes and its search index (trigram full-text over
// e-mail and display name, so a fragment from anywhere in either is found
// without reading every row). Checks the search index against the table at
// start and rebuilds it when they differ (a VACUUM renumbers the rows it refers to).
void ensureAccountSchema(Database& db);

std::optional<User> findUserById(Database& db, const std::string& id);
// `email` in its normalised form (account_rules.hpp).
std::optional<User> findUserByEmail(Database& db, const std::string& email);

// Stores a new account; false when the e-mail address is taken.
bool insertUser(Database& db, const User& user);
// Records a sign-in; a temporary password that was used for it is spent.
void recordLogin(Database& db, const std::string& userId, const std::string& when);
void setDisplayName(Database& db, const std::string& userId, const std::string& displayName);
// The owner's new password, replacing the hash only while it is still
// `expectedHash`; false when it changed meanwhile.
bool replacePasswordHash(Database& db, const std::string& userId, const std::string& expectedHash,
                         const std::string& newHash);
// A temporary password set by an administrator.
void setTemporaryPasswordHash(Database& db, const std::string& userId, const std::string& newHash);
// Makes the account with this (normalised) e-mail address an Admin; false when there is none.
bool promoteToAdmin(Database& db, const std::string& email);
bool hasActiveAdmin(Database& db);
// Active administrators other than `exceptUserId`.
std::int64_t countOtherActiveAdmins(Database& db, const std::string& exceptUserId);
void setRole(Database& db, const std::string& userId, const std::string& role);
void setActive(Database& db, const std::string& userId, bool isActive);
// Whether the account signed in successfully from `address` at or after
// `sinceSeconds` (Unix time). Failed guesses from elsewhere never block such an address.
bool isKnownSignInAddress(Database& db, const std::string& userId, const std::string& address,
                          std::int64_t sinceSeconds);
// Records a successful sign-in (or the registration) from `address`, and
// forgets the account's addresses last used before `forgetBeforeSeconds`.
void rememberSignInAddress(Database& db, const std::string& userId, const std::string& address,
                           std::int64_t nowSeconds, std::int64_t forgetBeforeSeconds);
// Deletes the account; its sessions, notes, plans and posts go with it.
void deleteUser(Database& db, const std::string& userId);

// One page of accounts for the administration, newest first. `search` is
// trimmed text matched anywhere in the e-mail address or display name,
// ignoring case; `role` empty for every role.
struct UserPageQuery {
  std::int64_t page = 1;
  std::int64_t pageSize = 25;
  std::string search;
  std::string role;
};
struct UserPage {
  std::vector<User> users;
  std::int64_t total = 0;  // all accounts that match
};
UserPage findUserPage(Database& db, const UserPageQuery& query);

// The platform figures, each counted by the database.
struct PlatformStats {
  std::int64_t totalUsers, activeUsers, adminUsers, totalChurches, totalNotes, totalPlans, totalCommunityPosts;
};
PlatformStats countPlatform(Database& db);

nlohmann::json userJson(const User& user);         // the account record
nlohmann::json managedUserJson(const User& user);  // plus lastLoginAt and sessionVersion

// Bumps sessionVersion and ends every session with its refresh tokens: every
// session of the user ends at once (access tokens carry the version they were
// issued for).
void endAllSessions(Database& db, const std::string& userId);

// The column list that rowToUser reads, in order.
inline constexpr const char* kUserColumns =
    "id, email, display_name, password_hash, role, church_id, is_email_verified, is_active, session_version, "
    "created_at, last_login_at, password_kind";
User rowToUser(const Statement& row);

}  // namespace orlavex::server
