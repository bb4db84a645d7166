// Word search over the verses table (see bibletext/verse_search.h).
#include "bibletext/verse_search.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bibletext/verses_table.h"

namespace orlavex::bibletext {

namespace {

// Up to this many indexed matches in the translation, fetching and sorting
// them all is quicker than the walk in Bible order; past it the word is
// common enough that the walk meets the limit early (measured over the
// benchmark's query table: the walk costs about as much per verse it reads
// as the index per match, and a word in a thousand of the 31,000 verses of a
// translation reaches 200 after about a fifth of them, so both cost alike
// near here). Only this many ids are read before the search gives up on the
// index, which keeps a word like "the" cheap.
constexpr int kManyMatches = 1000;

#define ORLAVEX_VERSE_COLUMNS "SELECT book, book_short, chapter, verse, text, translation FROM verses "
#define ORLAVEX_BIBLE_ORDER " ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", chapter, verse LIMIT ?3"

// ?1 the LIKE pattern, ?2 the translation, ?3 the limit, ?4 the row ids the
// index found, as a JSON array. The index query matches every verse that
// holds each of some of the query's three-character runs, with Unicode case
// folded, so the ids are a superset of the LIKE answer found without reading
// a verse; the LIKE on the few verses they name keeps the ASCII-only folding
// and the exact substring. The ids are read once, and how many came back
// decides between this and the walk, so the index is not asked twice. The
// CROSS JOIN keeps the ids as the outer loop: left to itself the planner
// walks the whole translation through the Bible-order index to save the
// sort, which is the slow way for a rare word.
//
// The pattern is compared as CAST(?1 AS TEXT) rather than as the bare
// parameter: against a bare parameter SQLite plans the statement again each
// time a new pattern is bound (a pattern with a fixed start could use an
// index), a parse and a plan on every search. Ours always starts with "%",
// so no plan could use one; the cast keeps the first plan.
constexpr const char* kIndexedSearch =
    "SELECT v.book, v.book_short, v.chapter, v.verse, v.text, v.translation "
    "FROM json_each(?4) AS m CROSS JOIN verses AS v ON v.id = m.value "
    "WHERE v.translation = ?2 AND v.text LIKE CAST(?1 AS TEXT) ORDER BY " ORLAVEX_BIBLE_ORDER_EXPR ", v.chapter, v.verse LIMIT ?3";
constexpr const char* kWalkedSearch = ORLAVEX_VERSE_COLUMNS "WHERE translation = ?2 AND text LIKE CAST(?1 AS TEXT)" ORLAVEX_BIBLE_ORDER;
// ?1 the index query, ?2 and ?3 the span of row ids to look in.
constexpr const char* kIndexedIds = "SELECT rowid FROM verses_fts WHERE verses_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
// Which of the search's helpers the file has: the index itself, and the one
// that gives a translation's span of row ids (a file that could not be
// written to since an older version filled it may lack either).
constexpr const char* kHelpersPresent =
    "SELECT name FROM sqlite_master WHERE name IN ('verses_fts', 'idx_verses_translation_id')";
// Two subqueries rather than min() and max() in one: each alone is a single
// step down the (translation, id) index.
constexpr const char* kTranslationSpan =
    "SELECT (SELECT min(id) FROM verses WHERE translation = ?1), (SELECT max(id) FROM verses WHERE translation = ?1)";

struct Helpers {
  bool index = false;
  bool span = false;
};

Result<Helpers> helpersPresent(StatementCache& statements) {
  sqlite3* db = statements.db();
  auto stmt = statements.prepare(kHelpersPresent);
  if (!stmt) return fail(stmt.error());
  Helpers helpers;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    const std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    (name == "verses_fts" ? helpers.index : helpers.span) = true;
  }
  if (rc != SQLITE_DONE) return fail(lastError(db));
  return helpers;
}

// The span of row ids holding `translation`, or nullopt when it has no rows.
Result<std::optional<std::pair<sqlite3_int64, sqlite3_int64>>> translationSpan(StatementCache& statements,
                                                                                std::string_view translation) {
  using Span = std::optional<std::pair<sqlite3_int64, sqlite3_int64>>;
  sqlite3* db = statements.db();
  auto stmt = statements.prepare(kTranslationSpan);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, translation);
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return fail(lastError(db));
  if (sqlite3_column_type(stmt->get(), 0) == SQLITE_NULL) return Span{};
  return Span{std::pair{sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1)}};
}

// The characters of `query` as UTF-8 byte ranges, or none when the index
// cannot answer it: it holds every run of three characters, so it answers a
// query of at least three characters that has no LIKE wildcard in it.
std::vector<std::string_view> indexableCharacters(std::string_view query) {
  std::vector<std::string_view> characters;
  if (query.find_first_of("%_") != std::string_view::npos) return characters;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= query.size(); ++i) {
    // A character ends where the next lead byte (not a continuation byte) starts.
    if (i == query.size() || (static_cast<unsigned char>(query[i]) & 0xC0) != 0x80) {
      characters.push_back(query.substr(start, i - start));
      start = i;
    }
  }
  if (characters.size() < 3) characters.clear();
  return characters;
}

// The index query for the query's characters: every third run of three
// characters, and the last run, each as a quoted string (inside double quotes
// every character is literal, and a double quote is written twice), all of
// which a matching verse must hold. Together they cover every character, so
// few verses hold them all without holding the query, and reading a third of
// the runs' position lists is much cheaper than matching the whole phrase.
std::string indexQueryOf(const std::vector<std::string_view>& characters) {
  std::string query;
  auto addRun = [&](std::size_t first) {
    if (!query.empty()) query += ' ';
    query += '"';
    for (std::size_t i = first; i < first + 3; ++i)
      for (char c : characters[i]) {
        query += c;
        if (c == '"') query += '"';
      }
    query += '"';
  };
  const std::size_t last = characters.size() - 3;
  for (std::size_t first = 0; first < last; first += 3) addRun(first);
  addRun(last);
  return query;
}

// The ids of the indexed rows in [low, high] matching `indexQuery` as a JSON
// array, or nullopt once more than `atMost` came back (the rest is not read).
Result<std::optional<std::string>> indexedIds(StatementCache& statements, const std::string& indexQuery,
                                              sqlite3_int64 low, sqlite3_int64 high, int atMost) {
  sqlite3* db = statements.db();
  auto stmt = statements.prepare(kIndexedIds);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, indexQuery);
  sqlite3_bind_int64(stmt->get(), 2, low);
  sqlite3_bind_int64(stmt->get(), 3, high);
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

Result<CachedStatement> prepareVerseSearch(StatementCache& statements, std::string_view query,
                                           std::string_view translation, int limit) {
  const std::string pattern = "%" + std::string(query) + "%";
  std::optional<std::string> ids;
  if (const auto characters = indexableCharacters(query); !characters.empty()) {
    auto helpers = helpersPresent(statements);
    if (!helpers) return fail(helpers.error());
    if (helpers->index) {
      // Without the span index the ids of every translation are read, and the join drops the others.
      std::optional<std::pair<sqlite3_int64, sqlite3_int64>> span{{INT64_MIN, INT64_MAX}};
      if (helpers->span) {
        auto found = translationSpan(statements, translation);
        if (!found) return fail(found.error());
        span = *found;
      }
      if (!span) {
        ids = "[]";  // no verse of that translation: nothing to look up
      } else {
        auto found = indexedIds(statements, indexQueryOf(characters), span->first, span->second, kManyMatches);
        if (!found) return fail(found.error());
        ids = std::move(*found);
      }
    }
  }
  auto stmt = statements.prepare(ids ? kIndexedSearch : kWalkedSearch);
  if (!stmt) return fail(stmt.error());
  bindText(stmt->get(), 1, pattern);
  bindText(stmt->get(), 2, translation);
  sqlite3_bind_int(stmt->get(), 3, limit);
  if (ids) bindText(stmt->get(), 4, *ids);
  return stmt;
}

}  // namespace orlavex::bibletext
