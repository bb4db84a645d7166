/*
 * Answers the verse commands by running SQL under the database lock and turning rows into records,
 * then JSON. Rows pass through strict column readers that check type, range and encoding, and the
 * first bad column ends the command with an error naming it. A verse that is not stored is an
 * empty success, not an error. The book list falls back to the built-in table when the store has
 * no rows, while the other queries simply answer nothing.
 */
#include "commands/verses/verses.h"

#include <limits>
#include <string_view>

#include "bibletext/book_table.h"
#include "bibletext/verse_search.h"
#include "commands/verses/verse_queries.h"

namespace orlavex::verses {

using bibletext::bindText;
using bibletext::lastError;
using bibletext::prepare;
using bibletext::testamentLabel;
using bibletext::testamentOfCode;
using bibletext::kBooks;

namespace {

using Verses = std::vector<VerseRecord>;
using Books = std::vector<BookEntry>;

// The default case covers SQLITE_NULL, the one SQLite column type not listed.
const char* typeName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

// Text in the chapter column, for instance, gives "column chapter (index 2) holds text, not an
// integer". The index counts from 0, as SQLite's column calls do.
Error badColumn(sqlite3_stmt* stmt, int index, const std::string& problem) {
  return fail("column " + std::string(sqlite3_column_name(stmt, index)) + " (index " + std::to_string(index) + ") " +
              problem);
}

// Decodes each sequence to its code point, since the byte pattern alone would let overlong forms
// through. E2 82 AC gives 2, then 0x82, then 0x20AC, which is at least the three-byte minimum
// 0x800 and passes.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000;
    } else {
      // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above starts no sequence.
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end of a text cut off
    // inside a character.
    if (i + length > text.size()) return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
    // for 4.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past the last code point (F4
    // 90 80 80 is 0x110000) and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Text columns are read unchanged, embedded NULs included. They must be
// UTF-8, because the reply to the page is JSON.
Result<std::string> textColumn(sqlite3_stmt* stmt, int index) {
  // The type is asked before the value is fetched, because SQLite may convert a column on access
  // and its type is then undefined.
  const int type = sqlite3_column_type(stmt, index);
  if (type != SQLITE_TEXT) return badColumn(stmt, index, std::string("holds ") + typeName(type) + ", not text");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  std::string value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
  if (!isValidUtf8(value)) return badColumn(stmt, index, "is not valid UTF-8 text");
  return value;
}

Result<std::uint32_t> u32Column(sqlite3_stmt* stmt, int index) {
  const int type = sqlite3_column_type(stmt, index);
  if (type != SQLITE_INTEGER) return badColumn(stmt, index, std::string("holds ") + typeName(type) + ", not an integer");
  const sqlite3_int64 value = sqlite3_column_int64(stmt, index);
  // Checked in 64 bits before narrowing: 4294967295 passes, while 4294967296 would otherwise wrap
  // to 0.
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
    return badColumn(stmt, index, "value " + std::to_string(value) + " does not fit an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(value);
}

// Reads by position, so each statement passed here must select book, code, chapter, verse, text
// and translation in that order.
Result<VerseRecord> readVerse(sqlite3_stmt* stmt) {
  auto book = textColumn(stmt, 0);
  if (!book) return fail(book.error());
  auto bookShort = textColumn(stmt, 1);
  if (!bookShort) return fail(bookShort.error());
  auto chapter = u32Column(stmt, 2);
  if (!chapter) return fail(chapter.error());
  auto verse = u32Column(stmt, 3);
  if (!verse) return fail(verse.error());
  auto text = textColumn(stmt, 4);
  if (!text) return fail(text.error());
  auto translation = textColumn(stmt, 5);
  if (!translation) return fail(translation.error());
  return VerseRecord{std::move(*book), std::move(*bookShort), *chapter, *verse, std::move(*text),
                     std::move(*translation)};
}

// Every row or the first failure: never a partial list.
Result<Verses> readAllVerses(sqlite3* conn, sqlite3_stmt* stmt) {
  Verses verses;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto verse = readVerse(stmt);
    if (!verse) return fail(verse.error());
    verses.push_back(std::move(*verse));
  }
  // The loop ends on any code but SQLITE_ROW; only SQLITE_DONE means the rows ran out, so a busy
  // or damaged database is not taken for a short list.
  if (rc != SQLITE_DONE) return fail(lastError(conn));
  return verses;
}

// Whether `verses` holds any row. A failing check counts as "no rows", so the
// book list still answers with the built-in list.
bool storeHasVerses(sqlite3* conn) {
  auto stmt = prepare(conn, sql::kAnyVerse);
  if (!stmt) return false;
  return sqlite3_step(stmt->get()) == SQLITE_ROW && sqlite3_column_int(stmt->get(), 0) != 0;
}

}  // namespace

Result<std::optional<VerseRecord>> getVerse(database::DbState& db, const std::string& book, std::uint32_t chapter,
                                            std::uint32_t verse, const std::string& translation) {
  using Answer = std::optional<VerseRecord>;
  return db.with<Answer>([&](sqlite3* conn) -> Result<Answer> {
    auto stmt = prepare(conn, sql::kGetVerse);
    if (!stmt) return fail(stmt.error());
    bindText(stmt->get(), 1, book);
    // Bound as 64-bit because sqlite3_bind_int takes a signed int, in which a chapter above
    // 2147483647 would turn negative.
    sqlite3_bind_int64(stmt->get(), 2, chapter);
    sqlite3_bind_int64(stmt->get(), 3, verse);
    bindText(stmt->get(), 4, translation);
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return Answer{};
    if (rc != SQLITE_ROW) return fail(lastError(conn));
    auto record = readVerse(stmt->get());
    if (!record) return fail(record.error());
    // The record owns its strings, so it outlives the statement that is finalised on return.
    return Answer{std::move(*record)};
  });
}

Result<std::vector<VerseRecord>> getChapter(database::DbState& db, const std::string& book, std::uint32_t chapter,
                                            const std::string& translation) {
  return db.with<Verses>([&](sqlite3* conn) -> Result<Verses> {
    auto stmt = prepare(conn, sql::kGetChapter);
    if (!stmt) return fail(stmt.error());
    bindText(stmt->get(), 1, book);
    sqlite3_bind_int64(stmt->get(), 2, chapter);
    bindText(stmt->get(), 3, translation);
    return readAllVerses(conn, stmt->get());
  });
}

Result<std::vector<VerseRecord>> searchVerses(database::DbState& db, const std::string& query,
                                              const std::string& translation) {
  // Goes through the statement cache, unlike the other queries, so a search run at each keystroke
  // need not prepare its SQL again.
  return db.withStatements<Verses>([&](bibletext::StatementCache& statements) -> Result<Verses> {
    // The query is a LIKE pattern on purpose: its own "%" and "_" stay wildcards.
    auto stmt = bibletext::prepareVerseSearch(statements, query, translation, kSearchLimit);
    if (!stmt) return fail(stmt.error());
    return readAllVerses(statements.db(), stmt->get());
  });
}

Result<std::vector<BookEntry>> getBookList(database::DbState& db) {
  return db.with<Books>([&](sqlite3* conn) -> Result<Books> {
    if (!storeHasVerses(conn)) return builtInBookList();
    auto stmt = prepare(conn, sql::kGroupedBooks);
    if (!stmt) return fail(stmt.error());
    Books books;
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      auto code = textColumn(stmt->get(), 0);
      if (!code) return fail(code.error());
      auto name = textColumn(stmt->get(), 1);
      if (!name) return fail(name.error());
      auto chapters = u32Column(stmt->get(), 2);
      if (!chapters) return fail(chapters.error());
      // Worked out before the next line moves the code's text away.
      const std::string testament(testamentLabel(testamentOfCode(*code)));
      books.push_back(BookEntry{std::move(*name), std::move(*code), *chapters, testament});
    }
    if (rc != SQLITE_DONE) return fail(lastError(conn));
    // The check above and this query are separate reads, so an empty result here gets the same
    // fallback.
    if (books.empty()) return builtInBookList();
    return books;
  });
}

// Needs no database, so it can answer while the store is still empty.
std::vector<BookEntry> builtInBookList() {
  Books books;
  books.reserve(kBooks.size());
  for (const auto& book : kBooks)
    books.push_back(BookEntry{std::string(book.name), std::string(book.code), book.chapters,
                              std::string(testamentLabel(book.testament))});
  return books;
}

// Takes the record by value so that callers can move it in and its texts are not copied. The value
// is created as an object first, because get_ref throws on any other type.
Json toJson(VerseRecord verse) {
  Json json(Json::value_t::object);
  auto& object = json.get_ref<Json::object_t&>();
  object.emplace("book", std::move(verse.book));
  object.emplace("bookShort", std::move(verse.bookShort));
  object.emplace("chapter", verse.chapter);
  object.emplace("verse", verse.verse);
  object.emplace("text", std::move(verse.text));
  object.emplace("translation", std::move(verse.translation));
  return json;
}

Json toJson(BookEntry entry) {
  Json json(Json::value_t::object);
  auto& object = json.get_ref<Json::object_t&>();
  object.emplace("longName", std::move(entry.longName));
  object.emplace("shortName", std::move(entry.shortName));
  object.emplace("chapters", entry.chapters);
  object.emplace("testament", std::move(entry.testament));
  return json;
}

}  // namespace orlavex::verses
