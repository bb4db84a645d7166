// The local database's schema script and opening (see database.h).
#include "database/database.h"

#include <string>

#include "bibletext/verse_search.h"
#include "bibletext/verses_table.h"

namespace orlavex::database {

namespace {

// Every statement is idempotent so the script runs on every start and keeps
// existing rows; tables missing from an older file are created.
const std::string kSchemaScript = std::string(R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;

CREATE TABLE IF NOT EXISTS local_notes (
    id TEXT PRIMARY KEY NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS highlight_cache (
    id TEXT PRIMARY KEY NOT NULL,
    verse_ref TEXT NOT NULL,
    color TEXT NOT NULL,
    user_id TEXT NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_highlight_cache_verse ON highlight_cache(verse_ref);
)sql") + bibletext::kVersesTableSql + R"sql(
CREATE TABLE IF NOT EXISTS reading_progress_cache (
    plan_id TEXT NOT NULL,
    day_index INTEGER NOT NULL,
    completed INTEGER NOT NULL DEFAULT 0,
    synced INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (plan_id, day_index)
);
)sql";

}  // namespace

Status applySchema(sqlite3* db) { return bibletext::runScript(db, kSchemaScript); }

Result<Connection> openAndPrepare(const std::filesystem::path& file) {
  // No library-level mutex: the connection is only used under DbState's lock.
  auto connection = bibletext::openReadWrite(file, SQLITE_OPEN_NOMUTEX);
  if (!connection) return fail(connection.error());
  if (auto schema = applySchema(connection->get()); !schema) return fail(schema.error());
  if (auto cache = bibletext::runScript(connection->get(), bibletext::kVerseSearchCacheSql); !cache)
    return fail(cache.error());
  return std::move(*connection);
}

Result<Connection> openInDataDir(const std::filesystem::path& dataDir) {
  return openAndPrepare(dataDir / kFileName);
}

}  // namespace orlavex::database
