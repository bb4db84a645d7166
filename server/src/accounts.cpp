// Account rows: lookups, creation, the updates of an account's fields, and
// the administration's pages and figures, all answered by SQL.
#include "accounts.hpp"

#include "account_rules.hpp"
#include "sessions.hpp"

namespace orlavex::server {

namespace {

// Run at each start, hence IF NOT EXISTS throughout. users_search reads its text from users, so
// FTS5 must be given the old values exactly as they were indexed to remove an entry; that is why
// the triggers pass old.email and old.display_name with 'delete'. The update trigger names its two
// columns, so sign-ins and role changes leave the index alone.
constexpr const char* kAccountIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS idx_users_created ON users(created_at);
CREATE INDEX IF NOT EXISTS idx_users_role_created ON users(role, created_at);
CREATE INDEX IF NOT EXISTS idx_users_active_role ON users(is_active, role);
CREATE VIRTUAL TABLE IF NOT EXISTS users_search USING fts5(
  email, display_name, content = 'users', content_rowid = 'rowid', tokenize = 'trigram'
);
CREATE TRIGGER IF NOT EXISTS users_search_insert AFTER INSERT ON users BEGIN
  INSERT INTO users_search(rowid, email, display_name) VALUES (new.rowid, new.email, new.display_name);
END;
CREATE TRIGGER IF NOT EXISTS users_search_delete AFTER DELETE ON users BEGIN
  INSERT INTO users_search(users_search, rowid, email, display_name)
    VALUES ('delete', old.rowid, old.email, old.display_name);
END;
CREATE TABLE IF NOT EXISTS sign_in_addresses (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  last_success_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE TRIGGER IF NOT EXISTS users_search_update AFTER UPDATE OF email, display_name ON users BEGIN
  INSERT INTO users_search(users_search, rowid, email, display_name)
    VALUES ('delete', old.rowid, old.email, old.display_name);
  INSERT INTO users_search(rowid, email, display_name) VALUES (new.rowid, new.email, new.display_name);
END;
)SQL";

// The trigram index finds fragments of three characters or more; shorter
// ones are read from the table itself.
constexpr std::size_t kIndexedFragment = 3;

// Escapes the LIKE wildcards and the escape character itself, so "a_b" becomes "%a\_b%" and
// matches a real underscore. The query must carry ESCAPE '\' for this to hold.
std::string likePattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// The fragment as one full-text phrase: matched as it stands, quotes doubled.
std::string phrase(const std::string& text) {
  // Without the quotes, FTS5 would read words such as OR, or signs such as '*', as query syntax.
  // The text an"n becomes "an""n".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void ensureAccountSchema(Database& db) {
  // PostgreSQL's migrations made these columns and indexes; its search needs no index table.
  if (db.isPostgres()) return;
  // The column, the indexes and a possible rebuild are committed together, so an interrupted start
  // does not leave half of them.
  Transaction tx(db);
  // SQLite's ADD COLUMN has no IF NOT EXISTS, so the column is looked for first.
  if (!hasColumn(db, "users", "password_kind"))
    db.exec("ALTER TABLE users ADD COLUMN password_kind INTEGER NOT NULL DEFAULT 0");
  db.exec(kAccountIndexes);
  try {
    // The value 1 makes FTS5 compare the index with the rows of users as well as check its own
    // structure. A mismatch comes back as an error, which leads to the rebuild.
    db.exec("INSERT INTO users_search(users_search, rank) VALUES ('integrity-check', 1)");
  } catch (const StorageError&) {
    // New, or out of step with the table: made again from the accounts.
    db.exec("INSERT INTO users_search(users_search) VALUES ('rebuild')");
  }
  tx.commit();
}

// Compares exactly, case included: "admin" is not a role.
bool isRole(const std::string& role) {
  for (const char* r : kRoles)
    if (role == r) return true;
  return false;
}

// Reads by position, so the indexes must follow kUserColumns. A new column belongs at the end of
// that list, or the numbers here must move with it.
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
  // A value other than 1 or 2 is read as Chosen.
  const auto kind = row.integer(11);
  u.passwordKind = kind == 1 ? PasswordKind::Temporary : kind == 2 ? PasswordKind::TemporarySpent : PasswordKind::Chosen;
  return u;
}

std::optional<User> findUserById(Database& db, const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return rowToUser(st);
}

std::optional<User> findUserByEmail(Database& db, const std::string& email) {
  // The column compares without regard to ASCII case on either side.
  auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE " +
                       std::string(db.dialect("email = ?1", "ascii_lower(email) = ascii_lower(?1)")));
  st.bind(1, email);
  if (!st.step()) return std::nullopt;
  return rowToUser(st);
}

// Neither the password hash nor the password kind is put in the record. An account without a
// church gets an explicit null, so the key is present either way.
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

// Two separate writes that belong together, so call this inside a transaction, as the
// administration handlers do. They also tell the hub, but after the commit.
void endAllSessions(Database& db, const std::string& userId) {
  db.prepare("UPDATE users SET session_version = session_version + 1 WHERE id = ?1").bindAll(userId).run();
  endUserSessions(db, userId);
}

// A constraint failure becomes false; other storage errors go on to the caller. password_kind is
// not in the column list, so the row takes the column's default and u.passwordKind is not stored.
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

// The CASE turns kind 1 into 2 and leaves 0 and 2 as they are. Because it is the same statement as
// the time, a sign-in cannot be recorded without spending the temporary password.
void recordLogin(Database& db, const std::string& userId, const std::string& when) {
  db.prepare(
        "UPDATE users SET last_login_at = ?1, "
        "password_kind = CASE password_kind WHEN 1 THEN 2 ELSE password_kind END WHERE id = ?2")
      .bindAll(when, userId)
      .run();
}

void setDisplayName(Database& db, const std::string& userId, const std::string& displayName) {
  db.prepare("UPDATE users SET display_name = ?1 WHERE id = ?2").bindAll(displayName, userId).run();
}

// The old hash in the WHERE clause settles races: if two changes both start from hash A and the
// first stores B, the second matches no row and returns false. Success also resets the kind to
// Chosen.
bool replacePasswordHash(Database& db, const std::string& userId, const std::string& expectedHash,
                         const std::string& newHash) {
  db.prepare("UPDATE users SET password_hash = ?1, password_kind = 0 WHERE id = ?2 AND password_hash = ?3")
      .bindAll(newHash, userId, expectedHash)
      .run();
  return db.changes() > 0;
}

// Replaces whatever hash is there, without an expected one, and marks it Temporary. Sessions are
// not touched; the caller ends them.
void setTemporaryPasswordHash(Database& db, const std::string& userId, const std::string& newHash) {
  db.prepare("UPDATE users SET password_hash = ?1, password_kind = 1 WHERE id = ?2").bindAll(newHash, userId).run();
}

// Changes the role alone, so an inactive account stays inactive. An account that is already Admin
// still matches and gives true.
bool promoteToAdmin(Database& db, const std::string& email) {
  db.prepare(db.dialect("UPDATE users SET role = 'Admin' WHERE email = ?1",
                        "UPDATE users SET role = 'Admin' WHERE ascii_lower(email) = ascii_lower(?1)"))
      .bindAll(email)
      .run();
  return db.changes() > 0;
}

bool hasActiveAdmin(Database& db) {
  auto st = db.prepare("SELECT 1 FROM users WHERE role = 'Admin' AND is_active = 1 LIMIT 1");
  return st.step();
}

std::int64_t countOtherActiveAdmins(Database& db, const std::string& exceptUserId) {
  return queryInteger(db, "SELECT COUNT(*) FROM users WHERE is_active = 1 AND role = 'Admin' AND id <> ?1",
                      exceptUserId);
}

// Stores the role as given; check it with isRole first.
void setRole(Database& db, const std::string& userId, const std::string& role) {
  db.prepare("UPDATE users SET role = ?1 WHERE id = ?2").bindAll(role, userId).run();
}

// Changes the flag alone. The caller ends the sessions and makes sure an administrator remains.
void setActive(Database& db, const std::string& userId, bool isActive) {
  db.prepare("UPDATE users SET is_active = ?1 WHERE id = ?2").bindAll(isActive, userId).run();
}

bool isKnownSignInAddress(Database& db, const std::string& userId, const std::string& address,
                          std::int64_t sinceSeconds) {
  // An empty id or address counts as unknown, and the database is not asked.
  if (userId.empty() || address.empty()) return false;
  auto st = db.prepare("SELECT 1 FROM sign_in_addresses WHERE user_id = ?1 AND address = ?2 AND last_success_at >= ?3");
  st.bindAll(userId, address, sinceSeconds);
  return st.step();
}

// The primary key keeps one row per account and address, so a repeated sign-in moves its time
// instead of adding a row. The cleanup removes strictly older rows: with a limit of 2000, a row
// from 1999 goes and one from 2000 stays.
void rememberSignInAddress(Database& db, const std::string& userId, const std::string& address,
                           std::int64_t nowSeconds, std::int64_t forgetBeforeSeconds) {
  if (address.empty()) return;
  db.prepare(
        "INSERT INTO sign_in_addresses (user_id, address, last_success_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (user_id, address) DO UPDATE SET last_success_at = excluded.last_success_at")
      .bindAll(userId, address, nowSeconds)
      .run();
  // Each account keeps only the addresses it used lately.
  db.prepare("DELETE FROM sign_in_addresses WHERE user_id = ?1 AND last_success_at < ?2")
      .bindAll(userId, forgetBeforeSeconds)
      .run();
}

// The delete trigger takes the account out of the search index. Whether the last administrator may
// go is for the caller to decide beforehand.
void deleteUser(Database& db, const std::string& userId) {
  db.prepare("DELETE FROM users WHERE id = ?1").bindAll(userId).run();
}

UserPage findUserPage(Database& db, const UserPageQuery& q) {
  // Only fixed SQL text is put together here; every value is bound.
  std::string where;
  // Kept in the order of the '?' marks in where; each condition must push as many values as it has
  // marks.
  std::vector<std::string> values;
  const auto add = [&](const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; };
  if (!q.role.empty()) {
    add("role = ?");
    values.push_back(q.role);
  }
  if (!q.search.empty() && db.isPostgres()) {
    // No index table here: a fragment of any length is looked for in both columns, ASCII case aside.
    add("(ascii_lower(email) LIKE ascii_lower(?) ESCAPE '\\' OR ascii_lower(display_name) LIKE ascii_lower(?) "
        "ESCAPE '\\')");
    values.push_back(likePattern(q.search));
    values.push_back(likePattern(q.search));
  } else if (!q.search.empty()) {
    // Counts characters, not bytes: "ann" goes to the index, while "an" holds no trigram and is
    // compared with LIKE. Malformed UTF-8 counts as 0 and takes the LIKE path too.
    if (utf8Length(q.search).value_or(0) >= kIndexedFragment) {
      add("rowid IN (SELECT rowid FROM users_search WHERE users_search MATCH ?)");
      values.push_back(phrase(q.search));
    } else {
      add("(email LIKE ? ESCAPE '\\' OR display_name LIKE ? ESCAPE '\\')");
      values.push_back(likePattern(q.search));
      values.push_back(likePattern(q.search));
    }
  }
  // Returns how many values were bound, so the page limits can follow. A role with a two-letter
  // search binds three, which puts LIMIT at 4 and OFFSET at 5.
  const auto bindValues = [&](Statement& st) {
    int i = 0;
    for (const auto& v : values) st.bind(++i, v);
    return i;
  };

  UserPage page;
  // Uses the same conditions as the page query but no limit, so the total covers all pages.
  auto count = db.prepare("SELECT COUNT(*) FROM users" + where);
  bindValues(count);
  count.step();
  page.total = count.integer(0);

  // rowid settles the order of accounts created at the same time; without it they could swap
  // places between pages.
  auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users" + where +
                       " ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
  const int last = bindValues(st);
  st.bind(last + 1, q.pageSize);
  // Pages count from 1: page 3 of 25 skips 50 rows.
  st.bind(last + 2, (q.page - 1) * q.pageSize);
  while (st.step()) page.users.push_back(rowToUser(st));
  return page;
}

// Filled by position, so the queries must keep the order of the struct's fields. The Admin figure
// includes inactive accounts, unlike countOtherActiveAdmins.
PlatformStats countPlatform(Database& db) {
  return {queryInteger(db, "SELECT COUNT(*) FROM users"),
          queryInteger(db, "SELECT COUNT(*) FROM users WHERE is_active = 1"),
          queryInteger(db, "SELECT COUNT(*) FROM users WHERE role = 'Admin'"),
          queryInteger(db, "SELECT COUNT(*) FROM churches"),
          queryInteger(db, "SELECT COUNT(*) FROM notes"),
          queryInteger(db, "SELECT COUNT(*) FROM plans"),
          queryInteger(db, "SELECT COUNT(*) FROM community_posts")};
}

}  // namespace orlavex::server
