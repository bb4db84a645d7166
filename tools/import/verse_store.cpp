#include "verse_store.h"

#include <map>

namespace orlavex::import {

using database::bindText;
using database::prepare;

namespace {

constexpr const char* kBusyHint = " (another program, such as the running Orlavex app, is writing to it; try again)";

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  int begin() {
    // IMMEDIATE takes the write lock now, so a busy database fails before any row is written.
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    open_ = rc == SQLITE_OK;
    return rc;
  }
  int commit() {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) open_ = false;
    return rc;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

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
    if (chapter <= 0 || verse <= 0 || chapter > UINT32_MAX || verse > UINT32_MAX) continue;  // never one of ours
    auto column = [&](int index) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), index));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), index)));
    };
    stored[VerseRef{static_cast<std::uint32_t>(chapter), static_cast<std::uint32_t>(verse)}] =
        StoredVerse{column(2), column(3)};
  }
  if (rc != SQLITE_DONE) return fail(database::lastError(db));
  return stored;
}

}  // namespace

Result<VerseStore> VerseStore::open(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return fail("it is a folder");
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec)) return fail("the folder " + folder.string() + " does not exist");
  auto connection = database::openAndPrepare(file);
  if (!connection) return fail(connection.error() == "database is locked" ? connection.error() + kBusyHint : connection.error());
  if (sqlite3_db_readonly(connection->get(), "main") == 1) return fail("the file can only be read");
  return VerseStore(std::move(*connection));
}

std::string VerseStore::errorText() {
  std::string text = database::lastError(connection_.get());
  if ((sqlite3_extended_errcode(connection_.get()) & 0xFF) == SQLITE_BUSY)
    text += kBusyHint;
  return text;
}

Result<WriteCounts> VerseStore::writeBook(const verses::BookInfo& book, const std::string& translation,
                                          const std::vector<SourceVerse>& verses) {
  sqlite3* db = connection_.get();
  Transaction transaction(db);
  if (transaction.begin() != SQLITE_OK) return fail(errorText());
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
    bindText(s, 1, name);
    bindText(s, 2, code);
    sqlite3_bind_int64(s, 3, verse.chapter);
    sqlite3_bind_int64(s, 4, verse.verse);
    bindText(s, 5, verse.text);
    bindText(s, 6, translation);
    if (sqlite3_step(s) != SQLITE_DONE) return fail(errorText());
    sqlite3_reset(s);
  }
  if (transaction.commit() != SQLITE_OK) return fail(errorText());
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
  if (rc != SQLITE_DONE) return fail(errorText());
  return refs;
}

}  // namespace orlavex::import
