#pragma once
// Read-only Bible text questions over the `verses` table: one verse, one
// chapter, a text search and the list of books. The host never writes the
// table; an outside import fills it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bibletext/verse_search.h"
#include "lib/json.h"

#include "database/database.h"

namespace orlavex::verses {

struct VerseRecord {
  std::string book;       // full book name
  std::string bookShort;  // three-character code
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  std::string text;
  std::string translation;

  bool operator==(const VerseRecord&) const = default;
};

struct BookEntry {
  std::string longName;
  std::string shortName;
  std::uint32_t chapters = 0;
  std::string testament;  // "OT" or "NT"

  bool operator==(const BookEntry&) const = default;
};

// A search answers at most this many verses.
inline constexpr int kSearchLimit = 200;
static_assert(kSearchLimit == bibletext::kVerseSearchLimit, "host and server searches keep the same cap");

// Book codes and translations compare exactly (case-sensitive). A row whose
// chapter or verse does not fit an unsigned 32-bit integer, or whose text
// columns are not text, fails the whole command.

// The verse, or nullopt when the store does not hold it.
Result<std::optional<VerseRecord>> getVerse(database::DbState& db, const std::string& book, std::uint32_t chapter,
                                            std::uint32_t verse, const std::string& translation);
// All verses of the chapter in verse order; empty when there are none.
Result<std::vector<VerseRecord>> getChapter(database::DbState& db, const std::string& book, std::uint32_t chapter,
                                            const std::string& translation);
// Verses of `translation` whose text contains `query` by SQL LIKE: ASCII
// letters match in any case, and "%" and "_" in the query are wildcards.
// The first kSearchLimit of them in Bible order (book, chapter, verse).
Result<std::vector<VerseRecord>> searchVerses(database::DbState& db, const std::string& query,
                                              const std::string& translation);
// One entry per stored book, in the order each book's first row was stored;
// the built-in list when the store is empty.
Result<std::vector<BookEntry>> getBookList(database::DbState& db);

// The built-in 66 books as book entries.
std::vector<BookEntry> builtInBookList();

// The records as the front end receives them (keys in record order). The
// texts are moved into the JSON value.
Json toJson(VerseRecord verse);
Json toJson(BookEntry entry);

}  // namespace orlavex::verses
