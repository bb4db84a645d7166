// Word search over the verses table (see bibletext/verse_search.h).
#include "bibletext/verse_search.h"

#include <string>

#include "bibletext/verses_table.h"

namespace orlavex::bibletext {

namespace {

// Past this many indexed matches (over all translations) the walk in Bible
// order meets the limit sooner than sorting every match would.
constexpr int kManyMatches = 1500;

#define ORLAVEX_VERSE_COLUMNS "SELECT book, book_short, chapter, verse, text, translation FROM verses "
#define ORLAVEX_BIBLE_ORDER " ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", chapter, verse LIMIT ?3"

// ?1 the LIKE pattern, ?2 the translation, ?3 the limit, ?4 the query as a
// quoted full-text phrase. A trigram phrase matches every verse that holds
// the query as a substring with Unicode case folded, so it finds a superset
// of the LIKE answer straight from the index's position lists without reading
// a verse; the LIKE on the few verses it finds keeps the ASCII-only folding.
// The CROSS JOIN keeps the index's matches as the outer loop: left to itself
// the planner walks the whole translation through the Bible-order index to
// save the sort, which is the slow way for a rare word.
constexpr const char* kIndexedSearch =
    "SELECT v.book, v.book_short, v.chapter, v.verse, v.text, v.translation "
    "FROM (SELECT rowid AS rid FROM verses_fts WHERE verses_fts MATCH ?4) AS m CROSS JOIN verses AS v ON v.id = m.rid "
    "WHERE v.translation = ?2 AND v.text LIKE ?1 ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", v.chapter, v.verse LIMIT ?3";
constexpr const char* kWalkedSearch = ORLAVEX_VERSE_COLUMNS "WHERE translation = ?2 AND text LIKE ?1" ORLAVEX_BIBLE_ORDER;
constexpr const char* kCountIndexed =
    "SELECT count(*) FROM (SELECT 1 FROM verses_fts WHERE verses_fts MATCH ?1 LIMIT ?2)";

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

Result<int> countIndexedMatches(sqlite3* db, const std::string& phrase, int atMost) {
  auto stmt = prepare(db, kCountIndexed);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, phrase);
  sqlite3_bind_int(stmt->get(), 2, atMost);
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return fail(lastError(db));
  return sqlite3_column_int(stmt->get(), 0);
}

}  // namespace

Result<Statement> prepareVerseSearch(sqlite3* db, std::string_view query, std::string_view translation, int limit) {
  const std::string pattern = "%" + std::string(query) + "%";
  const std::string phrase = phraseOf(query);
  bool indexed = indexCanAnswer(query) && hasIndex(db);
  if (indexed) {
    auto count = countIndexedMatches(db, phrase, kManyMatches);
    if (!count) return fail(count.error());
    indexed = *count < kManyMatches;
  }
  auto stmt = prepare(db, indexed ? kIndexedSearch : kWalkedSearch);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, pattern);
  bindText(stmt->get(), 2, translation);
  sqlite3_bind_int(stmt->get(), 3, limit);
  if (indexed) bindText(stmt->get(), 4, phrase);
  return stmt;
}

}  // namespace orlavex::bibletext
