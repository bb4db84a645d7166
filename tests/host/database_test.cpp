/*
 * Opens the local database in temporary directories and inspects the result through SQLite itself.
 * The cases cover a new directory, a second open of the same file, a path that cannot be opened,
 * and a file that holds just one of the tables. Together they hold openInDataDir to two promises:
 * the schema is complete after a successful open, and rows already stored survive it.
 */
#include <gtest/gtest.h>

#include <set>

#include "database/database.h"
#include "fake_shell.h"

using namespace orlavex;

namespace {

// Lists the schema objects of one type, leaving out SQLite's own, whose names start with
// "sqlite_". The set gives a fixed order and makes a missing or an extra name fail the comparison.
// SQLITE_STATIC means the bound text is not copied, so `type` must stay valid until the loop ends.
std::set<std::string> namesOf(sqlite3* db, const char* type) {
  std::set<std::string> names;
  auto stmt = bibletext::prepare(db, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  sqlite3_bind_text(stmt->get(), 1, type, -1, SQLITE_STATIC);
  while (sqlite3_step(stmt->get()) == SQLITE_ROW)
    names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
  return names;
}

std::string pragma(sqlite3* db, const char* sql) {
  auto stmt = bibletext::prepare(db, sql);
  sqlite3_step(stmt->get());
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
}

}  // namespace

TEST(Database, FreshDirectoryGetsTheWholeSchemaAndNoRows) {
  test_support::TempDir dir;
  auto connection = database::openInDataDir(dir.path());
  ASSERT_TRUE(connection) << connection.error();
  sqlite3* db = connection->get();

  EXPECT_TRUE(std::filesystem::exists(dir.path() / "orlavex_local.db"));
  // verses_fts and its four shadow tables are the word-search index beside the verses.
  EXPECT_EQ(namesOf(db, "table"),
            (std::set<std::string>{"local_notes", "highlight_cache", "verses", "reading_progress_cache", "verses_fts",
                                   "verses_fts_config", "verses_fts_data", "verses_fts_docsize", "verses_fts_idx"}));
  EXPECT_EQ(namesOf(db, "index"), (std::set<std::string>{"idx_highlight_cache_verse", "idx_verses_lookup",
                                                         "idx_verses_translation_text", "idx_verses_bible_order",
                                                         "idx_verses_translation_id"}));
  EXPECT_EQ(namesOf(db, "trigger"),
            (std::set<std::string>{"verses_fts_insert", "verses_fts_update", "verses_fts_delete"}));
  // WAL mode is stored in the file, but foreign_keys and synchronous belong to the connection, so
  // they have to be read on the one openInDataDir returned.
  EXPECT_EQ(pragma(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma(db, "PRAGMA synchronous"), "1");  // NORMAL
  for (const char* table : {"local_notes", "highlight_cache", "verses", "reading_progress_cache"}) {
    // A table name cannot be a bound parameter, so it is joined into the SQL; the names are the
    // literals above.
    EXPECT_EQ(pragma(db, (std::string("SELECT count(*) FROM ") + table).c_str()), "0") << table;
  }
}

TEST(Database, SecondOpenKeepsRowsAndTheUniqueVerseKey) {
  test_support::TempDir dir;
  {
    // The inner scope ends this connection before the second open, so the rows read later come
    // from the file.
    auto first = database::openInDataDir(dir.path());
    ASSERT_TRUE(first);
    ASSERT_EQ(sqlite3_exec(first->get(),
                           "INSERT INTO local_notes (id, content) VALUES ('kept', 'text');"
                           "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                           "VALUES ('John', 'JHN', 3, 16, 'For God so loved', 'KJV');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  auto second = database::openInDataDir(dir.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(pragma(second->get(), "SELECT content FROM local_notes WHERE id = 'kept'"), "text");
  EXPECT_EQ(pragma(second->get(), "SELECT count(*) FROM verses"), "1");
  // Book, chapter, verse and translation repeat while the text differs, so the refusal shows that
  // the text is not part of the key.
  EXPECT_NE(sqlite3_exec(second->get(),
                         "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                         "VALUES ('John', 'JHN', 3, 16, 'again', 'KJV')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
}

TEST(Database, OpenFailureReportsTheLibraryMessage) {
  test_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "orlavex_local.db");  // a directory where the file should be
  auto connection = database::openInDataDir(dir.path());
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error(), "unable to open database file");
}

TEST(Database, OlderFileMissingTablesIsCompleted) {
  test_support::TempDir dir;
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "orlavex_local.db").c_str(), &raw), SQLITE_OK);
    // Creates one table and one row through plain SQLite, so the open below has to add the rest
    // without replacing what is there.
    sqlite3_exec(raw, "CREATE TABLE local_notes (id TEXT PRIMARY KEY NOT NULL, content TEXT NOT NULL DEFAULT '', "
                      "created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
                      "INSERT INTO local_notes (id, content) VALUES ('old', 'x');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  auto connection = database::openInDataDir(dir.path());
  ASSERT_TRUE(connection) << connection.error();
  EXPECT_EQ(namesOf(connection->get(), "table").size(), 9u);  // the four tables and the search index's five
  // The old row is still present, so the existing table was kept and not created anew.
  EXPECT_EQ(pragma(connection->get(), "SELECT content FROM local_notes WHERE id = 'old'"), "x");
}
