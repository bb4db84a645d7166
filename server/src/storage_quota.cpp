// The running byte totals per account (SQLite side) and the quota check on them.
#include "storage_quota.hpp"

#include <cstdio>

namespace orlavex::server {

namespace {

// Bytes, not characters: length() of a text counts characters in SQLite.
// A plan carries its days' bytes (day_bytes), so that deleting a plan, whose
// days go by cascade after it, takes everything off its owner's total.
constexpr const char* kTriggers = R"SQL(
CREATE TRIGGER IF NOT EXISTS notes_bytes_insert AFTER INSERT ON notes BEGIN
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.content AS BLOB)), 0)
    + coalesce(length(CAST(new.tags AS BLOB)), 0) + coalesce(length(CAST(new.verse_ref AS BLOB)), 0)
  WHERE id = new.user_id;
END;
CREATE TRIGGER IF NOT EXISTS notes_bytes_update AFTER UPDATE ON notes BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.content AS BLOB)), 0)
    - coalesce(length(CAST(old.tags AS BLOB)), 0) - coalesce(length(CAST(old.verse_ref AS BLOB)), 0)
  WHERE id = old.user_id;
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.content AS BLOB)), 0)
    + coalesce(length(CAST(new.tags AS BLOB)), 0) + coalesce(length(CAST(new.verse_ref AS BLOB)), 0)
  WHERE id = new.user_id;
END;
CREATE TRIGGER IF NOT EXISTS notes_bytes_delete AFTER DELETE ON notes BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.content AS BLOB)), 0)
    - coalesce(length(CAST(old.tags AS BLOB)), 0) - coalesce(length(CAST(old.verse_ref AS BLOB)), 0)
  WHERE id = old.user_id;
END;
CREATE TRIGGER IF NOT EXISTS posts_bytes_insert AFTER INSERT ON community_posts BEGIN
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.body AS BLOB)), 0) + coalesce(length(CAST(new.verse_ref AS BLOB)), 0)
    + coalesce(length(CAST(new.tags AS BLOB)), 0) + coalesce(length(CAST(new.deck AS BLOB)), 0)
    + coalesce(length(CAST(new.deck_summary AS BLOB)), 0)
  WHERE id = new.author_id;
END;
CREATE TRIGGER IF NOT EXISTS posts_bytes_update AFTER UPDATE ON community_posts BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.body AS BLOB)), 0) - coalesce(length(CAST(old.verse_ref AS BLOB)), 0)
    - coalesce(length(CAST(old.tags AS BLOB)), 0) - coalesce(length(CAST(old.deck AS BLOB)), 0)
    - coalesce(length(CAST(old.deck_summary AS BLOB)), 0)
  WHERE id = old.author_id;
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.body AS BLOB)), 0) + coalesce(length(CAST(new.verse_ref AS BLOB)), 0)
    + coalesce(length(CAST(new.tags AS BLOB)), 0) + coalesce(length(CAST(new.deck AS BLOB)), 0)
    + coalesce(length(CAST(new.deck_summary AS BLOB)), 0)
  WHERE id = new.author_id;
END;
CREATE TRIGGER IF NOT EXISTS posts_bytes_delete AFTER DELETE ON community_posts BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.body AS BLOB)), 0) - coalesce(length(CAST(old.verse_ref AS BLOB)), 0)
    - coalesce(length(CAST(old.tags AS BLOB)), 0) - coalesce(length(CAST(old.deck AS BLOB)), 0)
    - coalesce(length(CAST(old.deck_summary AS BLOB)), 0)
  WHERE id = old.author_id;
END;
CREATE TRIGGER IF NOT EXISTS plans_bytes_insert AFTER INSERT ON plans BEGIN
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.description AS BLOB)), 0) + new.day_bytes
  WHERE id = new.owner_id;
END;
CREATE TRIGGER IF NOT EXISTS plans_bytes_update AFTER UPDATE ON plans BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.description AS BLOB)), 0) - old.day_bytes
  WHERE id = old.owner_id;
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.description AS BLOB)), 0) + new.day_bytes
  WHERE id = new.owner_id;
END;
CREATE TRIGGER IF NOT EXISTS plans_bytes_delete AFTER DELETE ON plans BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.description AS BLOB)), 0) - old.day_bytes
  WHERE id = old.owner_id;
END;
CREATE TRIGGER IF NOT EXISTS plan_days_bytes_insert AFTER INSERT ON plan_days BEGIN
  UPDATE plans SET day_bytes = day_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.verse_refs AS BLOB)), 0)
  WHERE id = new.plan_id;
END;
CREATE TRIGGER IF NOT EXISTS plan_days_bytes_update AFTER UPDATE ON plan_days BEGIN
  UPDATE plans SET day_bytes = day_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.verse_refs AS BLOB)), 0)
  WHERE id = old.plan_id;
  UPDATE plans SET day_bytes = day_bytes + coalesce(length(CAST(new.title AS BLOB)), 0)
    + coalesce(length(CAST(new.verse_refs AS BLOB)), 0)
  WHERE id = new.plan_id;
END;
CREATE TRIGGER IF NOT EXISTS plan_days_bytes_delete AFTER DELETE ON plan_days BEGIN
  UPDATE plans SET day_bytes = day_bytes - coalesce(length(CAST(old.title AS BLOB)), 0)
    - coalesce(length(CAST(old.verse_refs AS BLOB)), 0)
  WHERE id = old.plan_id;
END;
CREATE TRIGGER IF NOT EXISTS reports_bytes_insert AFTER INSERT ON post_reports BEGIN
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.reason AS BLOB)), 0)
  WHERE id = new.reporter_id;
END;
CREATE TRIGGER IF NOT EXISTS reports_bytes_update AFTER UPDATE ON post_reports BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.reason AS BLOB)), 0)
  WHERE id = old.reporter_id;
  UPDATE users SET stored_bytes = stored_bytes + coalesce(length(CAST(new.reason AS BLOB)), 0)
  WHERE id = new.reporter_id;
END;
CREATE TRIGGER IF NOT EXISTS reports_bytes_delete AFTER DELETE ON post_reports BEGIN
  UPDATE users SET stored_bytes = stored_bytes - coalesce(length(CAST(old.reason AS BLOB)), 0)
  WHERE id = old.reporter_id;
END;
)SQL";

// What a file made before the totals already holds, counted once.
constexpr const char* kRecount = R"SQL(
UPDATE plans SET day_bytes = coalesce((SELECT SUM(coalesce(length(CAST(title AS BLOB)), 0)
  + coalesce(length(CAST(verse_refs AS BLOB)), 0)) FROM plan_days WHERE plan_id = plans.id), 0);
UPDATE users SET stored_bytes = 0;
UPDATE users SET stored_bytes = totals.bytes FROM (
  SELECT owner, SUM(bytes) AS bytes FROM (
    SELECT user_id AS owner, coalesce(length(CAST(content AS BLOB)), 0) + coalesce(length(CAST(tags AS BLOB)), 0)
      + coalesce(length(CAST(verse_ref AS BLOB)), 0) AS bytes FROM notes
    UNION ALL
    SELECT author_id, coalesce(length(CAST(title AS BLOB)), 0) + coalesce(length(CAST(body AS BLOB)), 0)
      + coalesce(length(CAST(verse_ref AS BLOB)), 0) + coalesce(length(CAST(tags AS BLOB)), 0)
      + coalesce(length(CAST(deck AS BLOB)), 0) + coalesce(length(CAST(deck_summary AS BLOB)), 0)
      FROM community_posts
    UNION ALL
    SELECT owner_id, coalesce(length(CAST(title AS BLOB)), 0) + coalesce(length(CAST(description AS BLOB)), 0)
      + day_bytes FROM plans
    UNION ALL
    SELECT reporter_id, coalesce(length(CAST(reason AS BLOB)), 0) FROM post_reports
  ) GROUP BY owner
) AS totals WHERE users.id = totals.owner;
)SQL";

// Turns a byte count into text in units of 1024 * 1024 bytes. A decimal is kept only below 10 MB,
// where rounding would distort the figure: 1572864 bytes give "1.5 MB", while 12000000 (about
// 11.44) give "11 MB".
std::string megabytes(std::int64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // The remainder test catches small whole amounts, so 2097152 bytes read "2 MB" and not "2.0 MB".
  if (mb >= 10 || bytes % (1024 * 1024) == 0)
    std::snprintf(text, sizeof text, "%.0f MB", mb);
  else
    std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

}  // namespace

// Brings a SQLite file up to the running totals: missing columns first, then the triggers that
// change them, then a recount if a column was new. On a file that already has the columns and
// triggers it changes nothing, so it can be called again.
void ensureStorageQuotaSchema(Database& db) {
  if (db.isPostgres()) return;  // its migrations made the totals and their triggers
  // The steps have to land together. If a new column were kept without its recount, the next call
  // would find the column, leave `added` false and never count the rows stored earlier.
  Transaction tx(db);
  bool added = false;
  if (!hasColumn(db, "users", "stored_bytes")) {
    // The default gives existing rows a number to start from; a NULL would stay NULL through the
    // triggers' additions and subtractions.
    db.exec("ALTER TABLE users ADD COLUMN stored_bytes INTEGER NOT NULL DEFAULT 0");
    added = true;
  }
  if (!hasColumn(db, "plans", "day_bytes")) {
    db.exec("ALTER TABLE plans ADD COLUMN day_bytes INTEGER NOT NULL DEFAULT 0");
    added = true;
  }
  // A day reaches the account in two hops: one with a 5-byte title and 20 bytes of verse_refs adds
  // 25 to its plan's day_bytes, and that update fires plans_bytes_update, which raises the owner's
  // total by the same 25. IF NOT EXISTS skips names already present, so an edited trigger body
  // does not reach files that have the earlier one.
  db.exec(kTriggers);
  // The triggers are live by now, so the recount's update of plans also shifts stored_bytes; that
  // is why kRecount sets the totals to 0 after it and only then writes the sums. The sums must
  // cover the same columns as the triggers, or later deletes would take off a different amount
  // than was counted.
  if (added) db.exec(kRecount);
  tx.commit();
}

// Reads the total as the triggers have left it. Inside a write's transaction it already includes
// that write, which StorageQuota::check() relies on.
std::int64_t storedBytes(Database& db, const std::string& userId) {
  return queryInteger(db, "SELECT stored_bytes FROM users WHERE id = ?1", userId);
}

// Builds the error without throwing it; check() does the throwing. 413 is HTTP's status for
// content that is too large.
ApiError storageFull(std::int64_t limitBytes) {
  return ApiError(413, "Storage full",
                  "Your account can keep at most " + megabytes(limitBytes) +
                      " on this server, and this would take it past that. Delete some notes, community posts or "
                      "reading plans (decks with pictures take the most room) and try again.");
}

// Takes the total before the write; made after it, before_ would equal the later reading and
// check() would never refuse. The parameter userId has been moved from by the time before_ is set,
// so the member is read instead, which needs before_ declared after db_ and userId_.
StorageQuota::StorageQuota(Database& db, std::string userId, std::int64_t limitBytes)
    : db_(db), userId_(std::move(userId)), limit_(limitBytes), before_(storedBytes(db_, userId_)) {}

// Throws when the write both ended above the limit and raised the total. With a limit of 100,
// going from 90 to 100 passes and 90 to 101 is refused; 120 to 110 passes and 120 to 130 is
// refused. The exception has to end the transaction uncommitted, or the write would stay.
void StorageQuota::check() {
  // Zero or less means no limit, and saves the second read.
  if (limit_ <= 0) return;
  const std::int64_t after = storedBytes(db_, userId_);
  // Both comparisons are strict, so an edit that leaves the size unchanged passes even above the
  // limit.
  if (after > limit_ && after > before_) throw storageFull(limit_);
}

}  // namespace orlavex::server
