/*
 * Reads and fills the verses table through SQLite. Opening prepares the file and its schema;
 * writeBook then loads what the book already has, compares it with the new verses in memory and
 * writes only the differences, all in one transaction. Rows are matched by book code, translation,
 * chapter and verse, while the book's name is content that may be updated. Nothing is deleted: a
 * stored verse absent from the new list stays.
 */
#include "verse_store.h"

#include <map>

namespace orlavex::import {

using bibletext::bindText;
using bibletext::Transaction;
using bibletext::prepare;

namespace {

constexpr const char* kBusyHint = " (another program, such as the running Orlavex app, is writing to it; try again)";

struct StoredVerse {
  std::string book;
  std::string text;
};

// The book's stored verses of the translation, by chapter and verse.
Result<std::map<VerseRef, StoredVerse>> loadBook(sqlite3* db, std::string_view code, const std::string& translation) {
  auto stmt = prepare(db, "SELECT chapter, verse, book, text FROM verses WHERE book_short = ?1 AND translation = ?2");
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, std::string(code));
  bindText(stmt->get(), 2, translation);
  std::map<VerseRef, StoredVerse> stored;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    const sqlite3_int64 chapter = sqlite3_column_int64(stmt->get(), 0);
    const sqlite3_int64 verse = sqlite3_column_int64(stmt->get(), 1);
    // Checked before the narrowing casts below, where chapter 4294967297 would turn into 1 and
    // pass for a real one.
    if (chapter <= 0 || verse <= 0 || chapter > UINT32_MAX || verse > UINT32_MAX) continue;  // never one of ours
    auto column = [&](int index) {
      // The text is fetched before its length, because fetching may convert the value and so
      // change its size; a NULL column gives a null pointer and 0 bytes, hence an empty string.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), index));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), index)));
    };
    stored[VerseRef{static_cast<std::uint32_t>(chapter), static_cast<std::uint32_t>(verse)}] =
        StoredVerse{column(2), column(3)};
  }
  // A read that breaks off must fail, or writeBook would take the unread verses for new ones and
  // try to insert them again.
  if (rc != SQLITE_DONE) return fail(bibletext::lastError(db));
  return stored;
}

}  // namespace

Result<VerseStore> VerseStore::open(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return fail("it is a folder");
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) return fail("the folder " + folder.string() + " does not exist");
  auto connection = bibletext::openReadWrite(file);
  if (!connection) return fail(connection.error());
  // Write-ahead logging lets a running app read the file while it is filled.
  // The host's own tables are the host's business: it creates them on start.
  auto schema = bibletext::runScript(connection->get(), "PRAGMA journal_mode = WAL;");
  if (schema) schema = bibletext::ensureVersesTable(connection->get());
  if (!schema) return fail(schema.error() == "database is locked" ? schema.error() + kBusyHint : schema.error());
  // SQLite may open a write-protected file for reading without reporting an error, so the mode is
  // asked for explicitly.
  if (sqlite3_db_readonly(connection->get(), "main") == 1) return fail("the file can only be read");
  return VerseStore(std::move(*connection));
}

std::string VerseStore::errorText() {
  std::string text = bibletext::lastError(connection_.get());
  // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT, 517, gives 5, which
  // is SQLITE_BUSY.
  if ((sqlite3_extended_errcode(connection_.get()) & 0xFF) == SQLITE_BUSY)
    text += kBusyHint;
  return text;
}

Result<WriteCounts> VerseStore::writeBook(const bibletext::BookInfo& book, const std::string& translation,
                                          const std::vector<SourceVerse>& verses) {
  sqlite3* db = connection_.get();
  // Takes the write lock before loadBook reads, so no other program can change the rows between
  // the comparison and the writes.
  auto transaction = Transaction::beginImmediate(db);
  if (!transaction) return fail(errorText());
  // Rows already stored are compared here rather than left to an upsert,
  // which would use up a row id on every verse of a repeated import.
  auto stored = loadBook(db, book.code, translation);
  if (!stored) return fail(stored.error());

  auto insert = prepare(db,
                        "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return fail(insert.error());
  auto update = prepare(db,
                        "UPDATE verses SET book = ?1, text = ?5 "
                        "WHERE book_short = ?2 AND chapter = ?3 AND verse = ?4 AND translation = ?6");
  if (!update) return fail(update.error());

  const std::string name(book.name);
  const std::string code(book.code);
  WriteCounts counts;
  for (const auto& verse : verses) {
    sqlite3_stmt* s;
    // The map is not updated in this loop, so the list must name each verse at most once, as
    // readBook's does.
    const auto found = stored->find(VerseRef{verse.chapter, verse.verse});
    if (found == stored->end()) {
      s = insert->get();
      ++counts.added;
    } else if (found->second.text != verse.text || found->second.book != name) {
      s = update->get();
      ++counts.updated;
    } else {
      ++counts.unchanged;
      continue;
    }
    // Both statements number their parameters alike, so one set of bindings serves either; in the
    // update, 1 and 5 are the new values and the rest find the row.
    bindText(s, 1, name);
    bindText(s, 2, code);
    sqlite3_bind_int64(s, 3, verse.chapter);
    sqlite3_bind_int64(s, 4, verse.verse);
    bindText(s, 5, verse.text);
    bindText(s, 6, translation);
    if (sqlite3_step(s) != SQLITE_DONE) return fail(errorText());
    // A stepped statement must be reset before new values can be bound for the next verse.
    sqlite3_reset(s);
  }
  if (!transaction->commit()) return fail(errorText());
  return counts;
}

Result<std::set<VerseRef>> VerseStore::storedVerses(std::string_view code, const std::string& translation) {
  sqlite3* db = connection_.get();
  auto stmt = prepare(db, "SELECT chapter, verse FROM verses WHERE book_short = ?1 AND translation = ?2");
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, std::string(code));
  bindText(stmt->get(), 2, translation);
  std::set<VerseRef> refs;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    const sqlite3_int64 chapter = sqlite3_column_int64(stmt->get(), 0);
    const sqlite3_int64 verse = sqlite3_column_int64(stmt->get(), 1);
    if (chapter > 0 && verse > 0 && chapter <= UINT32_MAX && verse <= UINT32_MAX)
      refs.insert(VerseRef{static_cast<std::uint32_t>(chapter), static_cast<std::uint32_t>(verse)});
  }
  // Fails rather than return a partial set, which would make stored verses look missing.
  if (rc != SQLITE_DONE) return fail(errorText());
  return refs;
}

}  // namespace orlavex::import
