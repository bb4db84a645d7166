#include "database/database.h"

#include <string>

#include "database/verses_table.h"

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
)sql") + kVersesTableSql + R"sql(
CREATE TABLE IF NOT EXISTS reading_progress_cache (
    plan_id TEXT NOT NULL,
    day_index INTEGER NOT NULL,
    completed INTEGER NOT NULL DEFAULT 0,
    synced INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (plan_id, day_index)
);
)sql";

}  // namespace

std::string lastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

Result<Statement> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(lastError(db));
  }
  return Statement(raw);
}

int bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

Status applySchema(sqlite3* db) {
  // Statement by statement, stepping each once: the journal-mode pragma
  // answers with a row, which is not an error.
  const char* next = kSchemaScript.c_str();
  while (next && *next) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, -1, &raw, &tail) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return fail(lastError(db));
    }
    next = tail;
    if (!raw) continue;  // white space or comment at the end
    Statement stmt(raw);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(lastError(db));
  }
  return okStatus();
}

Result<Connection> openAndPrepare(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // No library-level mutex: the connection is only used under DbState's lock.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return fail(lastError(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  if (auto schema = applySchema(raw); !schema) return fail(schema.error());
  return connection;
}

Result<Connection> openInDataDir(const std::filesystem::path& dataDir) {
  return openAndPrepare(dataDir / kFileName);
}

}  // namespace orlavex::database
