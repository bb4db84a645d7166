// Word search over the verses table as the host and the server both run it:
// answers in Bible order whichever way the rows were stored, the cap, the
// index kept in step with every change, and files filled before the index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bibletext/book_table.h"
#include "bibletext/sqlite.h"
#include "bibletext/verse_search.h"
#include "bibletext/verses_table.h"

using namespace orlavex::bibletext;

namespace {

// The verses table as files were made before it had a search index.
constexpr const char* kTableWithoutIndex = R"sql(
CREATE TABLE verses (id INTEGER PRIMARY KEY AUTOINCREMENT, book TEXT NOT NULL, book_short TEXT NOT NULL,
  chapter INTEGER NOT NULL, verse INTEGER NOT NULL, text TEXT NOT NULL, translation TEXT NOT NULL,
  UNIQUE(book_short, chapter, verse, translation));
CREATE INDEX idx_verses_lookup ON verses(book_short, chapter, verse, translation);
CREATE INDEX idx_verses_translation_text ON verses(translation, text);
)sql";

Connection openMemory(const char* schema) {
  auto conn = openReadWrite(":memory:");
  EXPECT_TRUE(conn) << conn.error();
  auto made = runScript(conn->get(), schema);
  EXPECT_TRUE(made) << made.error();
  return std::move(*conn);
}

// A connection with its kept statements, as the host and the server hold them.
struct Store {
  explicit Store(const char* schema) : conn(openMemory(schema)), statements(conn.get()) {}
  sqlite3* get() const { return conn.get(); }
  Connection conn;
  StatementCache statements;  // after the connection: finalised before it closes
};

Store memory(const char* schema) { return Store(schema); }

void insert(sqlite3* db, const std::string& code, int chapter, int verse, const std::string& text,
            const std::string& translation = "KJV") {
  auto stmt = prepare(db, "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  ASSERT_TRUE(stmt);
  const auto* book = findBook(code);
  bindText(stmt->get(), 1, book ? std::string(book->name) : code);
  bindText(stmt->get(), 2, code);
  sqlite3_bind_int(stmt->get(), 3, chapter);
  sqlite3_bind_int(stmt->get(), 4, verse);
  bindText(stmt->get(), 5, text);
  bindText(stmt->get(), 6, translation);
  ASSERT_EQ(sqlite3_step(stmt->get()), SQLITE_DONE) << lastError(db);
}

// "code chapter:verse" of every answer, in answer order.
std::vector<std::string> search(Store& store, const std::string& query, const std::string& translation = "KJV",
                                int limit = kVerseSearchLimit) {
  sqlite3* db = store.get();
  auto stmt = prepareVerseSearch(store.statements, query, translation, limit);
  EXPECT_TRUE(stmt) << stmt.error();
  std::vector<std::string> refs;
  if (!stmt) return refs;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW)
    refs.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 1))) + " " +
                   std::to_string(sqlite3_column_int(stmt->get(), 2)) + ":" +
                   std::to_string(sqlite3_column_int(stmt->get(), 3)));
  EXPECT_EQ(rc, SQLITE_DONE) << lastError(db);
  return refs;
}

int indexedRows(sqlite3* db) {
  auto stmt = prepare(db, "SELECT count(*) FROM verses_fts_docsize");
  return stmt && sqlite3_step(stmt->get()) == SQLITE_ROW ? sqlite3_column_int(stmt->get(), 0) : -1;
}

}  // namespace

TEST(VerseSearch, OrderExpressionListsTheBookTableInOrder) {
  // The order expression spells the 66 codes out; it must follow the table.
  std::string codes;
  for (const auto& book : kBooks) codes += (codes.empty() ? "" : " ") + std::string(book.code);
  EXPECT_NE(std::string(kBibleOrderExpr).find("'" + codes + "'"), std::string::npos);
}

TEST(VerseSearch, AnswersInBibleOrderWhateverTheStoredOrderAndKeepsTheFirstOnesUnderTheCap) {
  // Stored out of order on purpose: Revelation first, a chapter's verses backwards, Genesis last.
  for (const char* schema : {kVersesTableSql, kTableWithoutIndex}) {
    SCOPED_TRACE(schema == kVersesTableSql ? "with the index" : "without the index");
    auto conn = memory(schema);
    sqlite3* db = conn.get();
    insert(db, "REV", 22, 21, "The grace of our Lord");
    insert(db, "JHN", 3, 16, "For God so loved the world");
    insert(db, "PSA", 119, 2, "Blessed are they that keep his testimonies");
    insert(db, "PSA", 23, 1, "The LORD is my shepherd");
    insert(db, "PSA", 119, 1, "Blessed are the undefiled in the way, who walk in the law of the LORD");
    insert(db, "1JN", 4, 8, "God is love");
    insert(db, "GEN", 1, 1, "In the beginning God created the heaven and the earth");
    EXPECT_EQ(search(conn, "the"),
              (std::vector<std::string>{"GEN 1:1", "PSA 23:1", "PSA 119:1", "PSA 119:2", "JHN 3:16", "REV 22:21"}));
    // The cap keeps the first verses in Bible order, not the first ones stored.
    EXPECT_EQ(search(conn, "the", "KJV", 3), (std::vector<std::string>{"GEN 1:1", "PSA 23:1", "PSA 119:1"}));
  }
}

TEST(VerseSearch, AWordInThousandsOfVersesIsCappedInBibleOrderToo) {
  // Enough matches that the search walks the translation in Bible order instead of sorting them all.
  auto conn = memory(kVersesTableSql);
  sqlite3* db = conn.get();
  ASSERT_TRUE(runScript(db, "BEGIN"));
  for (int chapter = 70; chapter >= 1; --chapter)
    for (int verse = 50; verse >= 1; --verse) insert(db, "PSA", chapter, verse, "Praise ye the LORD");
  insert(db, "GEN", 50, 26, "So Joseph died, and they embalmed him: praise");
  insert(db, "GEN", 2, 1, "Thus the heavens and the earth were finished", "WEB");
  ASSERT_TRUE(runScript(db, "COMMIT"));
  const auto found = search(conn, "PRAISE");
  ASSERT_EQ(found.size(), 200u);
  EXPECT_EQ(found[0], "GEN 50:26");
  EXPECT_EQ(found[1], "PSA 1:1");
  EXPECT_EQ(found[199], "PSA 4:49");
  EXPECT_TRUE(search(conn, "heavens").empty());  // only in WEB
}

TEST(VerseSearch, TheIndexFollowsEveryInsertUpdateAndDelete) {
  auto conn = memory(kVersesTableSql);
  sqlite3* db = conn.get();
  insert(db, "JHN", 11, 35, "Jesus wept.");
  EXPECT_EQ(search(conn, "wept"), (std::vector<std::string>{"JHN 11:35"}));
  ASSERT_TRUE(runScript(db, "UPDATE verses SET text = 'Jesus wept greatly.' WHERE book_short = 'JHN'"));
  EXPECT_EQ(search(conn, "greatly"), (std::vector<std::string>{"JHN 11:35"}));
  ASSERT_TRUE(runScript(db, "UPDATE verses SET text = 'Jesus cried.' WHERE book_short = 'JHN'"));
  EXPECT_TRUE(search(conn, "wept").empty());
  ASSERT_TRUE(runScript(db, "DELETE FROM verses"));
  EXPECT_TRUE(search(conn, "cried").empty());
  EXPECT_EQ(indexedRows(db), 0);
  // The table's schema script run again on an unchanged file does not rebuild anything.
  insert(db, "JHN", 11, 35, "Jesus wept.");
  ASSERT_TRUE(runScript(db, kVersesTableSql));
  EXPECT_EQ(indexedRows(db), 1);
}

TEST(VerseSearch, AFileFilledBeforeTheIndexGetsItWhenTheSchemaRuns) {
  auto conn = memory(kTableWithoutIndex);
  sqlite3* db = conn.get();
  insert(db, "ROM", 5, 1, "Therefore being justified by faith");
  insert(db, "HEB", 11, 1, "Now faith is the substance of things hoped for");
  insert(db, "GAL", 5, 22, "But the fruit of the Spirit is love, joy, peace", "WEB");
  // Without the index (a file that cannot be written to) the search still answers.
  EXPECT_EQ(search(conn, "faith"), (std::vector<std::string>{"ROM 5:1", "HEB 11:1"}));
  ASSERT_TRUE(runScript(db, kVersesTableSql));
  EXPECT_EQ(indexedRows(db), 3);
  EXPECT_EQ(search(conn, "FAITH"), (std::vector<std::string>{"ROM 5:1", "HEB 11:1"}));
  EXPECT_EQ(search(conn, "joy, peace", "WEB"), (std::vector<std::string>{"GAL 5:22"}));
}

TEST(VerseSearch, TheIndexAnswersExactlyWhatTheWalkWithoutItAnswers) {
  // The index only narrows the verses the LIKE reads: whatever it is asked,
  // the answer must be the one a file without it gives.
  const std::vector<std::vector<std::string>> rows = {
      {"GEN", "1", "1", "In the beginning God created the heaven and the earth."},
      {"EXO", "3", "14", "And God said unto Moses, I AM THAT I AM"},
      {"RUT", "1", "1", "\u00c9ternel, the \"judges\" ruled"},
      {"PSA", "23", "1", "The LORD is my shepherd; I shall not want."},
      {"ISA", "8", "1", "Maher-shalal-hash-baz"},
      {"MAT", "5", "3", "Blessed are the poor in spirit: for theirs is the kingdom of heaven."},
      {"JHN", "11", "35", "Jesus wept."},
      {"ROM", "5", "1", "Therefore being justified by faith, we have peace with God"},
      // Holds every third three-letter run of "kingdom of heaven", but not the phrase.
      {"LUK", "13", "29", "they shall sit down in the kingdom of God, and of heaven"},
  };
  auto with = memory(kVersesTableSql), without = memory(kTableWithoutIndex);
  for (sqlite3* db : {with.get(), without.get()}) {
    for (const auto& r : rows) insert(db, r[0], std::stoi(r[1]), std::stoi(r[2]), r[3]);
    insert(db, "GEN", 1, 1, "In the beginning God created the heavens and the earth.", "WEB");
  }
  const char* queries[] = {
      "the",                // many verses, and in the other translation too
      "THE LORD",           // capitals
      "kingdom of heaven",  // every three-letter run common but the phrase rare
      "\"judges\"",         // double quotes inside the query
      "\"",                  // a lone double quote
      "\u00c9ternel",        // a letter beyond ASCII, as stored
      "\u00e9ternel",        // ...and in another case: the index folds it, LIKE does not
      "wept.",              // punctuation
      "am",                 // too short for the index
      "s",
      "hash-baz",
      "f_ith",              // LIKE wildcards stay wildcards
      "I%AM",
      "heavens",            // only in WEB
      "smartphone",         // in no verse
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search(with, query), search(without, query));
  }
  // Spot checks that the table above compares real answers.
  EXPECT_EQ(search(with, "\u00e9ternel"), (std::vector<std::string>{}));
  EXPECT_EQ(search(with, "\"judges\""), (std::vector<std::string>{"RUT 1:1"}));
  EXPECT_EQ(search(with, "I%AM"), (std::vector<std::string>{"EXO 3:14"}));
  EXPECT_EQ(search(with, "kingdom of heaven"), (std::vector<std::string>{"MAT 5:3"}));
}

TEST(VerseSearch, AnswersAlikeEitherSideOfTheCountWhereTheWalkTakesOver) {
  // The other translation holds more matches than the whole count, stored
  // before and around this one's; this one's are stored backwards, so the
  // ids' order is not the Bible's.
  for (int matches : {999, 1000, 1001, 1200}) {
    SCOPED_TRACE(matches);
    auto with = memory(kVersesTableSql), without = memory(kTableWithoutIndex);
    for (sqlite3* db : {with.get(), without.get()}) {
      ASSERT_TRUE(runScript(db, "BEGIN"));
      for (int i = 0; i < 1500; ++i) insert(db, "PSA", 1 + i / 50, 1 + i % 50, "Praise ye the LORD", "WEB");
      for (int i = matches - 1; i >= 0; --i) insert(db, "ISA", 1 + i / 50, 1 + i % 50, "praise him");
      insert(db, "PSA", 150, 6, "Let every thing that hath breath praise", "WEB");
      insert(db, "GEN", 29, 35, "now will I praise the LORD");
      ASSERT_TRUE(runScript(db, "COMMIT"));
    }
    for (const char* translation : {"KJV", "WEB"}) {
      const auto found = search(with, "PRAISE", translation);
      EXPECT_EQ(found, search(without, "PRAISE", translation));
      ASSERT_EQ(found.size(), 200u);
    }
    EXPECT_EQ(search(with, "PRAISE")[0], "GEN 29:35");
    EXPECT_EQ(search(with, "PRAISE")[199], "ISA 4:49");
  }
}

TEST(VerseSearch, KeptStatementsAreLentOnceResetOnReturnPlannedOnceAndGoBeforeTheConnection) {
  const auto folder = std::filesystem::temp_directory_path() / ("orlavex-cache-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "bible.db";
  {
    auto conn = openReadWrite(file);
    ASSERT_TRUE(conn) << conn.error();
    sqlite3* db = conn->get();
    ASSERT_TRUE(runScript(db, "PRAGMA journal_mode = WAL"));
    ASSERT_TRUE(runScript(db, kVersesTableSql));
    insert(db, "JHN", 11, 35, "Jesus wept.");
    insert(db, "JHN", 11, 35, "Jesus wept.", "WEB");
    StatementCache statements(db);

    const char* sql = "SELECT ?1";
    sqlite3_stmt* first = nullptr;
    {
      auto outer = statements.prepare(sql);
      ASSERT_TRUE(outer) << outer.error();
      first = outer->get();
      ASSERT_EQ(sqlite3_bind_int(first, 1, 7), SQLITE_OK);
      auto inner = statements.prepare(sql);  // while the first is lent out
      ASSERT_TRUE(inner) << inner.error();
      EXPECT_NE(inner->get(), first);
    }
    auto again = statements.prepare(sql);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first);
    ASSERT_EQ(sqlite3_step(again->get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(again->get(), 0), SQLITE_NULL);  // the earlier binding was cleared
    again.value().reset();

    // A search let go before its last row leaves no statement running, so
    // the connection holds no read snapshot between searches; and a new
    // query bound to a kept statement does not make SQLite plan it again.
    for (const char* query : {"wept", "we", "Jesus", "wept."}) {
      auto stmt = prepareVerseSearch(statements, query, "KJV");
      ASSERT_TRUE(stmt) << stmt.error();
      ASSERT_EQ(sqlite3_step(stmt->get()), SQLITE_ROW);
    }
    int searches = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
      EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
      if (std::string_view(sqlite3_sql(s)).find(" LIKE ") == std::string_view::npos) continue;
      ++searches;  // the indexed and the walked search, each run with two patterns
      EXPECT_EQ(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0), 0) << sqlite3_sql(s);
    }
    EXPECT_EQ(searches, 2);
  }
  // Closing the last connection of a WAL file removes its log; one kept
  // open by statements the cache did not finalise would leave it behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "bible.db-wal"));
  std::filesystem::remove_all(folder);
}
