// Word search over the verses table (see bibletext/verse_search.h).
#include "bibletext/verse_search.h"

#include <optional>
#include <string>

#include "bibletext/verses_table.h"

namespace orlavex::bibletext {

namespace {

// Past this many indexed matches (over all translations) the walk in Bible
// order meets the limit sooner than fetching and sorting every match would.
constexpr int kManyMatches = 3000;

#define ORLAVEX_VERSE_COLUMNS "SELECT book, book_short, chapter, verse, text, translation FROM verses "
#define ORLAVEX_BIBLE_ORDER " ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", chapter, verse LIMIT ?3"

// ?1 the LIKE pattern, ?2 the translation, ?3 the limit, ?4 the row ids the
// index found, as a JSON array. A trigram phrase matches every verse that
// holds the query as a substring with Unicode case folded, so the ids are a
// superset of the LIKE answer found without reading a verse; the LIKE on the
// few verses they name keeps the ASCII-only folding. The ids are read once,
// and how many came back decides between this and the walk, so the index is
// not asked twice. The CROSS JOIN keeps the ids as the outer loop: left to
// itself the planner walks the whole translation through the Bible-order
// index to save the sort, which is the slow way for a rare word.
constexpr const char* kIndexedSearch =
    "SELECT v.book, v.book_short, v.chapter, v.verse, v.text, v.translation "
    "FROM json_each(?4) AS m CROSS JOIN verses AS v ON v.id = m.value "
    "WHERE v.translation = ?2 AND v.text LIKE ?1 ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", v.chapter, v.verse LIMIT ?3";
constexpr const char* kWalkedSearch = ORLAVEX_VERSE_COLUMNS "WHERE translation = ?2 AND text LIKE ?1" ORLAVEX_BIBLE_ORDER;
constexpr const char* kIndexedIds = "SELECT rowid FROM verses_fts WHERE verses_fts MATCH ?1";

bool hasIndex(sqlite3* db) {
  auto stmt = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'verses_fts'");
  return stmt && sqlite3_step(stmt->get()) == SQLITE_ROW;
}

// The index holds every run of three characters, so it can answer a query of
// at least three characters that has no LIKE wildcard in it.
bool indexCanAnswer(std::string_view query) {
  if (query.find_first_of("%_") != std::string_view::npos) return false;
  int characters = 0;
  for (unsigned char c : query)
    if ((c & 0xC0) != 0x80) ++characters;  // count UTF-8 lead bytes, not continuation bytes
  return characters >= 3;
}

// The query as one full-text phrase: inside double quotes every character is
// literal, and a double quote is written twice.
std::string phraseOf(std::string_view query) {
  std::string phrase = "\"";
  for (char c : query) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + '"';
}

// The ids of every indexed row matching `phrase` as a JSON array, or
// nullopt once more than `atMost` came back (the rest is not read).
Result<std::optional<std::string>> indexedIds(sqlite3* db, const std::string& phrase, int atMost) {
  auto stmt = prepare(db, kIndexedIds);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, phrase);
  std::string ids = "[";
  int found = 0;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    if (++found > atMost) return std::optional<std::string>{};
    if (found > 1) ids += ',';
    ids += std::to_string(sqlite3_column_int64(stmt->get(), 0));
  }
  if (rc != SQLITE_DONE) return fail(lastError(db));
  return std::optional<std::string>{ids + ']'};
}

}  // namespace

Result<Statement> prepareVerseSearch(sqlite3* db, std::string_view query, std::string_view translation, int limit) {
  const std::string pattern = "%" + std::string(query) + "%";
  std::optional<std::string> ids;
  if (indexCanAnswer(query) && hasIndex(db)) {
    auto found = indexedIds(db, phraseOf(query), kManyMatches);
    if (!found) return fail(found.error());
    ids = std::move(*found);
  }
  auto stmt = prepare(db, ids ? kIndexedSearch : kWalkedSearch);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, pattern);
  bindText(stmt->get(), 2, translation);
  sqlite3_bind_int(stmt->get(), 3, limit);
  if (ids) bindText(stmt->get(), 4, *ids);
  return stmt;
}

}  // namespace orlavex::bibletext
