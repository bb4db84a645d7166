/*
 * Runs the verse lookups, the search and the book list against real SQLite files in temporary
 * directories. One group of tests calls the `verses` functions directly on a `DbState`; the last
 * group sends the same requests through `dispatch` and checks the JSON or the error text that
 * comes back. Rows are written with plain SQL inside `DbState::with`, so the tests can also store
 * values that the read side has to refuse. An exception thrown inside `with` leaves the store
 * poisoned for the rest of that test, so the poisoning comes after any step that still needs a
 * working store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <variant>

#include "bibletext/book_table.h"
#include "commands/verses/verses.h"
#include "fake_shell.h"
#include "lib/app.h"
#include "lib/commands.h"

using namespace orlavex;
using orlavex::test_support::TempDir;
using verses::BookEntry;
using verses::VerseRecord;

namespace {

// A value for one column of a fixture row, in any SQLite storage class, so
// that rows the commands must refuse can be stored too.
using Cell = std::variant<std::string, sqlite3_int64, double, std::vector<unsigned char>>;

// The fields stand in the order of the placeholders in `insert`, ?1 for `book` to ?6 for
// `translation`. Brace-built rows depend on that order, since several cells could hold the same
// type without a compile error.
struct Row {
  Cell book;
  Cell bookShort;
  Cell chapter;
  Cell verse;
  Cell text;
  Cell translation;
};

// Builds a row whose cells have the expected types. The numbers are 64-bit so that a chapter too
// large for 32 bits, such as 5000000000, can still be passed.
Row row(const std::string& book, const std::string& code, sqlite3_int64 chapter, sqlite3_int64 verse,
        const std::string& text, const std::string& translation = "KJV") {
  return Row{book, code, chapter, verse, text, translation};
}

class VersesTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each one starts with its own directory
  // and an empty store. A fatal failure here keeps the test body from running.
  void SetUp() override {
    auto connection = database::openInDataDir(dir.path());
    ASSERT_TRUE(connection) << connection.error();
    db = std::make_unique<database::DbState>(std::move(*connection));
  }

  // Writes all rows with one prepared statement under a single `with` call. A failure is fatal
  // only to this helper: the ASSERT at its end returns from `insert`, and the calling test goes on
  // with the failure recorded.
  void insert(const std::vector<Row>& rows) {
    auto done = db->with<Unit>([&](sqlite3* conn) -> Status {
      auto stmt = bibletext::prepare(
          conn, "INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      if (!stmt) return fail(stmt.error());
      for (const auto& r : rows) {
        // SQLite numbers bind parameters from 1, so the count starts there and must move in step
        // with the cell list below.
        int index = 1;
        for (const Cell* cell : {&r.book, &r.bookShort, &r.chapter, &r.verse, &r.text, &r.translation}) {
          sqlite3_stmt* s = stmt->get();
          std::visit(
              [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The type held by the cell picks the bind call, and with it the storage class
                // offered to SQLite. That is how a blob can reach a text column, or a fraction an
                // integer one.
                if constexpr (std::is_same_v<T, std::string>) bibletext::bindText(s, index, v);
                else if constexpr (std::is_same_v<T, sqlite3_int64>) sqlite3_bind_int64(s, index, v);
                else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(s, index, v);
                else sqlite3_bind_blob(s, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
              },
              *cell);
          ++index;
        }
        if (sqlite3_step(stmt->get()) != SQLITE_DONE) return fail(bibletext::lastError(conn));
        // Resetting lets the statement run again for the next row. It does not clear the bound
        // values, which does no harm because all six are bound anew for each row.
        sqlite3_reset(stmt->get());
      }
      return okStatus();
    });
    ASSERT_TRUE(done) << done.error();
  }

  // Keeps the order of the answer, so callers can check sorting as well as content. The result is
  // dereferenced without a check and must therefore hold a success.
  std::vector<std::string> texts(const Result<std::vector<VerseRecord>>& verses) {
    std::vector<std::string> out;
    for (const auto& v : *verses) out.push_back(v.text);
    return out;
  }

  // Declared before `db` because members are destroyed in reverse order: the store is released
  // first, the directory object after it.
  TempDir dir;
  std::unique_ptr<database::DbState> db;
};

}  // namespace

TEST_F(VersesTest, EmptyStoreAnswersNothingAndTheBuiltInBookList) {
  // Nothing found is a success with an empty optional or list, not an error. Each `->` therefore
  // relies on the call itself having succeeded.
  EXPECT_FALSE(verses::getVerse(*db, "JHN", 3, 16, "KJV")->has_value());
  EXPECT_TRUE(verses::getChapter(*db, "JHN", 3, "KJV")->empty());
  EXPECT_TRUE(verses::searchVerses(*db, "", "KJV")->empty());

  auto books = verses::getBookList(*db);
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(books->size(), 66u);
  EXPECT_EQ(books->front(), (BookEntry{"Genesis", "GEN", 50, "OT"}));
  // The list is counted from 0, so the 39 Old Testament books end at 38 and the New Testament
  // starts at 39; its 27 books bring the total to 66.
  EXPECT_EQ(books->at(38), (BookEntry{"Malachi", "MAL", 4, "OT"}));
  EXPECT_EQ(books->at(39), (BookEntry{"Matthew", "MAT", 28, "NT"}));
  EXPECT_EQ(books->back(), (BookEntry{"Revelation", "REV", 22, "NT"}));
  EXPECT_EQ(*books, verses::builtInBookList());
}

TEST_F(VersesTest, LookupsCompareExactlyAndChapterIsInVerseOrder) {
  // Verses go in as 3, 1, 2, so an answer in stored order would fail the check below. The chapter
  // 2 row and the WEB row must be kept out by the chapter and translation filters.
  insert({
      row("Genesis", "GEN", 1, 3, "And God said, Let there be light: and there was light."),
      row("Genesis", "GEN", 1, 1, "In the beginning God created the heaven and the earth."),
      row("Genesis", "GEN", 1, 2, "  And the earth was without form \n"),  // stored text is answered as is
      row("Genesis", "GEN", 2, 1, "Thus the heavens and the earth were finished."),
      row("Genesis", "GEN", 1, 1, "In the beginning God created the heavens and the earth.", "WEB"),
  });

  auto verse = verses::getVerse(*db, "GEN", 1, 1, "KJV");
  ASSERT_TRUE(verse && verse->has_value()) << verse.error();
  EXPECT_EQ(**verse, (VerseRecord{"Genesis", "GEN", 1, 1, "In the beginning God created the heaven and the earth.",
                                   "KJV"}));
  EXPECT_EQ(texts(verses::getChapter(*db, "GEN", 1, "KJV")),
            (std::vector<std::string>{"In the beginning God created the heaven and the earth.",
                                      "  And the earth was without form \n",
                                      "And God said, Let there be light: and there was light."}));
  // The WEB copy of 1:1 shares its code, chapter and verse with the KJV one, so a size of 1 shows
  // that translations are not mixed.
  EXPECT_EQ(verses::getChapter(*db, "GEN", 1, "WEB")->size(), 1u);

  // Codes and translations are case-sensitive; the full name is not a code.
  for (const auto& [book, translation] : std::vector<std::pair<std::string, std::string>>{
           {"gen", "KJV"}, {"Genesis", "KJV"}, {"GEN", "kjv"}, {"GEN", "ASV"}}) {
    EXPECT_TRUE(verses::getChapter(*db, book, 1, translation)->empty()) << book << " " << translation;
    EXPECT_FALSE(verses::getVerse(*db, book, 1, 1, translation)->has_value()) << book << " " << translation;
  }
  EXPECT_FALSE(verses::getVerse(*db, "GEN", 1, 4, "KJV")->has_value());
  EXPECT_TRUE(verses::getChapter(*db, "GEN", 3, "KJV")->empty());
}

TEST_F(VersesTest, SearchIsLikeWithUnescapedWildcardsAndATranslationFilter) {
  // The texts are chosen to tell the patterns apart: "live" in John fits "l_ve" but not "LOVE",
  // and the WEB row repeats a KJV reference so that a missing translation filter would add a
  // second "1JN 4:8".
  insert({
      row("1 John", "1JN", 4, 8, "He that loveth not knoweth not God; for God is love."),
      row("1 John", "1JN", 4, 16, "God is LOVE; and he that dwelleth in Love dwelleth in God."),
      row("John", "JHN", 11, 25, "I am the resurrection: though he were dead, yet shall he live"),
      row("Psalms", "PSA", 23, 1, "The LORD is my shepherd; I shall not want."),
      row("Psalms", "PSA", 100, 1, "Make a joyful noise: 100% glad"),
      row("Ruth", "RUT", 1, 1, "Éternel"),
      row("1 John", "1JN", 4, 8, "God is love.", "WEB"),
  });
  struct Case {
    std::string query;
    std::vector<std::string> found;  // "code chapter:verse" of the KJV verses found, in any order
  };
  // A query may match anywhere in the text. In "100%" the percent sign is itself a wildcard, so it
  // finds the Psalm by its "100" and would do so without a percent sign in the text. "ÉTERNEL"
  // finds "Éternel" because the first letter is the same and the rest is ASCII, while "é" and "É"
  // are different bytes that LIKE does not fold.
  const std::vector<Case> cases = {
      {"LOVE", {"1JN 4:8", "1JN 4:16"}},  // ASCII letters match in any case
      {"lOvE", {"1JN 4:8", "1JN 4:16"}},
      {"l_ve", {"1JN 4:8", "1JN 4:16", "JHN 11:25"}},  // "_" is any one character
      {"is l%e", {"1JN 4:8", "1JN 4:16"}},  // "%" is any run of characters
      {"100%", {"PSA 100:1"}},
      {"ÉTERNEL", {"RUT 1:1"}},  // the ASCII part folds...
      {"éternel", {}},           // ...letters beyond ASCII do not
      {"shepherd;", {"PSA 23:1"}},
      {"wolf", {}},
      {"", {"1JN 4:8", "1JN 4:16", "JHN 11:25", "PSA 23:1", "PSA 100:1", "RUT 1:1"}},  // matches every verse
  };
  for (const auto& c : cases) {
    auto found = verses::searchVerses(*db, c.query, "KJV");
    ASSERT_TRUE(found) << found.error();
    std::vector<std::string> refs;
    for (const auto& v : *found) {
      EXPECT_EQ(v.translation, "KJV");
      refs.push_back(v.bookShort + " " + std::to_string(v.chapter) + ":" + std::to_string(v.verse));
    }
    std::vector<std::string> expected = c.found;
    // Both sides are sorted because this test is about which verses are found, not their order.
    // The sort is by text, so "PSA 100:1" comes before "PSA 23:1" on both sides.
    std::sort(refs.begin(), refs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refs, expected) << "query: " << c.query;
  }
  EXPECT_EQ(texts(verses::searchVerses(*db, "love", "WEB")), (std::vector<std::string>{"God is love."}));
  // The translation is compared exactly even though the query folds case: "WEB" finds the verse,
  // "web" finds nothing.
  EXPECT_TRUE(verses::searchVerses(*db, "love", "web")->empty());
}

TEST_F(VersesTest, SearchAnswersAtMostTwoHundredVerses) {
  // The totals sit at the limit, one above it and far above it. With 200 matches nothing may be
  // cut off; with 201 exactly one verse is dropped.
  for (int total : {200, 201, 450}) {
    std::vector<Row> rows;
    for (int i = 1; i <= total; ++i)
      rows.push_back(row("Psalms", "PSA", total, i, "his mercy endureth for ever", "T" + std::to_string(total)));
    // Rows of earlier rounds stay in the store. Each round has its own translation, such as
    // "T201", so the search counts only the rows just added.
    insert(rows);
    auto found = verses::searchVerses(*db, "MERCY", "T" + std::to_string(total));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->size(), 200u) << total << " matches";
  }
}

// A local database filled before word search had its index keeps working:
// opening it builds the index, and the search answers from it.
TEST(VersesOlderFile, OpeningAFileFilledBeforeTheIndexBuildsItAndSearchAnswers) {
  TempDir dir;
  {
    // The enclosing block ends the life of this connection before `openInDataDir` opens the same
    // file again.
    auto old = bibletext::openReadWrite(dir.path() / database::kFileName);
    ASSERT_TRUE(old) << old.error();
    // Only the plain table is created, with no search index, so anything found in the index later
    // was put there on opening. Hebrews is stored ahead of Romans to make stored order and Bible
    // order differ.
    ASSERT_TRUE(bibletext::runScript(old->get(), R"sql(
CREATE TABLE verses (id INTEGER PRIMARY KEY AUTOINCREMENT, book TEXT NOT NULL, book_short TEXT NOT NULL,
  chapter INTEGER NOT NULL, verse INTEGER NOT NULL, text TEXT NOT NULL, translation TEXT NOT NULL,
  UNIQUE(book_short, chapter, verse, translation));
INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES
  ('Hebrews', 'HEB', 11, 1, 'Now faith is the substance of things hoped for', 'KJV'),
  ('Romans', 'ROM', 5, 1, 'Therefore being justified by faith', 'KJV');
)sql"));
  }
  auto connection = database::openInDataDir(dir.path());
  ASSERT_TRUE(connection) << connection.error();
  database::DbState db(std::move(*connection));
  auto indexed = db.with<int>([](sqlite3* conn) -> Result<int> {
    // A docsize table of SQLite's full-text search holds one row per indexed row, so counting it
    // shows that both old verses were really indexed, and not merely that they are in `verses`.
    auto stmt = bibletext::prepare(conn, "SELECT count(*) FROM verses_fts_docsize");
    if (!stmt) return fail(stmt.error());
    sqlite3_step(stmt->get());
    return sqlite3_column_int(stmt->get(), 0);
  });
  ASSERT_TRUE(indexed) << indexed.error();
  EXPECT_EQ(*indexed, 2);
  auto found = verses::searchVerses(db, "FAITH", "KJV");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].bookShort, "ROM");  // Bible order, not the stored order
  EXPECT_EQ((*found)[1].bookShort, "HEB");
}

TEST_F(VersesTest, BookListGroupsByCodeInStoredOrderOverAllTranslations) {
  insert({
      // A store holding only the New Testament, stored Revelation first.
      row("Revelation", "REV", 1, 1, "The Revelation of Jesus Christ"),
      row("Matthew", "MAT", 1, 1, "The book of the generation"),
      row("Matthew", "MAT", 28, 20, "Teaching them to observe all things"),
      row("Revelation", "REV", 22, 21, "The grace of our Lord"),
      // A second translation with fewer Matthew chapters and another name,
      // and more Revelation chapters under a third name.
      row("Mt", "MAT", 5, 1, "And seeing the multitudes", "WEB"),
      row("Apocalypse", "REV", 23, 1, "an extra chapter", "XYZ"),
      row("Ephesians", "EPH", 1, 1, "Paul, an apostle", "WEB"),
  });
  auto books = verses::getBookList(*db);
  ASSERT_TRUE(books) << books.error();
  // The chapter number is the highest one stored under the code, not a count of rows: Matthew has
  // rows in chapters 1, 28 and 5 and gives 28. The expected name is the one stored with that
  // chapter, so REV is "Apocalypse" from its chapter 23 row and MAT stays "Matthew" although "Mt"
  // was stored later. The order follows the first row of each code.
  EXPECT_EQ(*books, (std::vector<BookEntry>{{"Apocalypse", "REV", 23, "NT"},
                                            {"Matthew", "MAT", 28, "NT"},
                                            {"Ephesians", "EPH", 1, "NT"}}));

  // Old Testament by the 39 codes; anything else, even an unknown or
  // lower-case code, counts as New.
  insert({row("Psalms", "PSA", 150, 6, "Praise ye the LORD."), row("Odd", "gen", 2, 1, "x"),
          row("Tobit", "TOB", 14, 15, "y")});
  books = verses::getBookList(*db);
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(books->size(), 6u);
  EXPECT_EQ(books->at(3), (BookEntry{"Psalms", "PSA", 150, "OT"}));
  EXPECT_EQ(books->at(4), (BookEntry{"Odd", "gen", 2, "NT"}));
  EXPECT_EQ(books->at(5), (BookEntry{"Tobit", "TOB", 14, "NT"}));
}

// Rows the store must not answer with: each one fails the whole command with
// a message naming the column, even after good rows, and no partial list.
TEST_F(VersesTest, ABadRowFailsTheWholeCommand) {
  struct Case {
    const char* what;
    Row bad;
    const char* column;
    bool searchMatches = true;  // LIKE never matches a blob, so the search does not meet that row
  };
  // Each row has a single defect. 4294967296 is 2^32, one more than an unsigned 32-bit integer can
  // hold. In an INTEGER column SQLite keeps 2.5 as a real and "two" as text, since neither
  // converts to an integer without loss, so both reach the reader as stored. The byte 0xFF never
  // occurs in valid UTF-8.
  const std::vector<Case> cases = {
      {"negative verse", {std::string("John"), std::string("JHN"), sqlite3_int64{3}, sqlite3_int64{-1},
                          std::string("love"), std::string("KJV")}, "verse"},
      {"verse beyond 32 bits", {std::string("John"), std::string("JHN"), sqlite3_int64{3},
                                sqlite3_int64{4294967296}, std::string("love"), std::string("KJV")}, "verse"},
      {"fractional verse", {std::string("John"), std::string("JHN"), sqlite3_int64{3}, 2.5, std::string("love"),
                            std::string("KJV")}, "verse"},
      {"text in verse", {std::string("John"), std::string("JHN"), sqlite3_int64{3}, std::string("two"),
                         std::string("love"), std::string("KJV")}, "verse"},
      {"blob text", {std::string("John"), std::string("JHN"), sqlite3_int64{3}, sqlite3_int64{17},
                     std::vector<unsigned char>{'l', 'o', 'v', 'e'}, std::string("KJV")}, "text", false},
      {"blob name", {std::vector<unsigned char>{'J'}, std::string("JHN"), sqlite3_int64{3}, sqlite3_int64{17},
                     std::string("love"), std::string("KJV")}, "book"},
      {"text not UTF-8", {std::string("John"), std::string("JHN"), sqlite3_int64{3}, sqlite3_int64{17},
                          std::string("lo\xFF" "ve"), std::string("KJV")}, "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The store lives through the whole loop. Without this, the bad row of one case would also
    // fail the next, and the good rows 3:15 and 3:16 would be inserted twice.
    db->with<Unit>([](sqlite3* conn) -> Status {
      sqlite3_exec(conn, "DELETE FROM verses", nullptr, nullptr, nullptr);
      return okStatus();
    });
    insert({row("John", "JHN", 3, 15, "whosoever believeth in him"),
            row("John", "JHN", 3, 16, "For God so loved the world"), c.bad});
    auto chapter = verses::getChapter(*db, "JHN", 3, "KJV");
    ASSERT_FALSE(chapter);
    EXPECT_NE(chapter.error().find(std::string("column ") + c.column), std::string::npos) << chapter.error();
    // The empty query matches every text value, so the search meets the bad row and must fail,
    // except in the blob text case, where it must succeed.
    EXPECT_EQ(verses::searchVerses(*db, "", "KJV").ok(), !c.searchMatches);
    // None of the bad rows is stored as verse 16, so this lookup does not select them.
    EXPECT_TRUE(verses::getVerse(*db, "JHN", 3, 16, "KJV")->has_value());  // good rows stay readable alone
  }

  // The book list reads the highest chapter of each book.
  insert({row("Jude", "JUD", 1, 1, "Jude, the servant"), row("Jude", "JUD", 5000000000, 1, "x")});
  auto books = verses::getBookList(*db);
  ASSERT_FALSE(books);
  EXPECT_NE(books.error().find("does not fit an unsigned 32-bit integer"), std::string::npos) << books.error();
}

TEST_F(VersesTest, StatementErrorsAndThePoisonedLockFailWithTheirText) {
  // The table is dropped while the lock still works, so that the text of an SQL error can be seen
  // before the poisoned lock hides it.
  db->with<Unit>([](sqlite3* conn) -> Status {
    sqlite3_exec(conn, "DROP TABLE verses", nullptr, nullptr, nullptr);
    return okStatus();
  });
  EXPECT_EQ(verses::getChapter(*db, "JHN", 3, "KJV").error(), "no such table: verses");
  // Without a table the count fails, and the book list still answers.
  EXPECT_EQ(verses::getBookList(*db)->size(), 66u);

  // The exception passes through `with` to the caller and leaves the lock poisoned. Later calls
  // report the lock and neither "boom" nor the missing table.
  EXPECT_THROW(db->with<Unit>([](sqlite3*) -> Status { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(verses::getVerse(*db, "JHN", 3, 16, "KJV").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(verses::getChapter(*db, "JHN", 3, "KJV").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(verses::searchVerses(*db, "x", "KJV").error(), "poisoned lock: another task failed inside");
  // The built-in list stands in for a missing table but not for a poisoned lock: the same call
  // that gave 66 books above now fails.
  EXPECT_EQ(verses::getBookList(*db).error(), "poisoned lock: another task failed inside");
}

// Through the command table, as the front end calls them.
namespace {

// Sets up an `AppState` through `setupStep`, stores two verses and sends commands by name with
// JSON arguments, so argument checks and the JSON form of the answers are tested together with the
// store.
class VerseDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data directory is set before `setupStep` runs, and `state.db` is used only after it has
    // succeeded.
    shell.dataHome = dir.path();
    ASSERT_TRUE(setupStep(state));
    auto stored = state.db->with<Unit>([](sqlite3* conn) -> Status {
      const char* sql =
          "INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES "
          "('John', 'JHN', 3, 16, 'For God so loved the world', 'KJV'),"
          "('John', 'JHN', 3, 17, 'For God sent not his Son', 'KJV')";
      if (sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(bibletext::lastError(conn));
      return okStatus();
    });
    ASSERT_TRUE(stored) << stored.error();
  }

  // Turns the reply callback into a return value. The callback writes to a local variable, so the
  // reply has to arrive before `dispatch` returns. If none came, the test is marked as failed and
  // the caller gets an error result instead of an empty optional.
  Result<Json> call(const std::string& command, const Json& args) {
    std::optional<Result<Json>> answer;
    dispatch(state, {"main", command, args}, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(answer.has_value()) << "no reply for " << command;
    return answer.value_or(Result<Json>(fail("no reply")));
  }

  TempDir dir;
  // `state` is initialised from `shell`, so `shell` must be declared first; it then also outlives
  // `state`.
  test_support::FakeShell shell;
  AppState state{shell, embeddedConfig()};
};

}  // namespace

TEST_F(VerseDispatchTest, AnswersAreVerseRecordsAndBookEntries) {
  const Json john316 = {{"book", "John"}, {"bookShort", "JHN"}, {"chapter", 3},
                        {"verse", 16},    {"text", "For God so loved the world"}, {"translation", "KJV"}};
  EXPECT_EQ(call("get_verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"translation", "KJV"}}).value(),
            john316);
  // Keys leave the host in record order.
  EXPECT_EQ(call("get_verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"translation", "KJV"}}).value().dump(),
            R"({"book":"John","bookShort":"JHN","chapter":3,"verse":16,"text":"For God so loved the world",)"
            R"("translation":"KJV"})");
  // A verse that does not exist is a successful answer of JSON null, while a chapter without
  // verses, further down, is an empty array.
  EXPECT_EQ(call("get_verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", 99}, {"translation", "KJV"}}).value(),
            nullptr);
  // The additional key `extra` is ignored and does not fail the command.
  auto chapter = call("get_chapter", {{"book", "JHN"}, {"chapter", 3}, {"translation", "KJV"}, {"extra", 1}});
  ASSERT_TRUE(chapter) << chapter.error();
  ASSERT_EQ(chapter->size(), 2u);
  EXPECT_EQ(chapter->at(0), john316);
  EXPECT_EQ(call("get_chapter", {{"book", "jhn"}, {"chapter", 3}, {"translation", "KJV"}}).value(), Json::array());
  EXPECT_EQ(call("search_verses", {{"query", "SENT"}, {"translation", "KJV"}}).value().size(), 1u);
  // The command takes no arguments, so null is accepted in their place. With rows in the store the
  // built-in list is not used: only John is listed, with 3 chapters because 3 is the highest one
  // stored.
  EXPECT_EQ(call("get_book_list", nullptr).value(),
            Json::array({{{"longName", "John"}, {"shortName", "JHN"}, {"chapters", 3}, {"testament", "NT"}}}));
}

TEST_F(VerseDispatchTest, BadArgumentsFailBeforeTheStoreIsAsked) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // A wrong JSON type and a wrong value have different messages: "3" and 3.5 are an invalid type,
  // -16 is an integer but an invalid value. The `get_chapter` case with "x" has two faults, and
  // the missing `book` is the one reported. Command names are matched with case, so "Get_Verse" is
  // unknown.
  const std::vector<Case> cases = {
      {"get_verse", {{"book", "JHN"}, {"chapter", "3"}, {"verse", 16}, {"translation", "KJV"}},
       "invalid args `chapter` for command `get_verse`: invalid type: string \"3\", expected u32"},
      {"get_verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", -16}, {"translation", "KJV"}},
       "invalid args `verse` for command `get_verse`: invalid value: integer `-16`, expected u32"},
      {"get_verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", 16}},
       "command get_verse missing required key translation"},
      {"get_chapter", {{"book", "JHN"}, {"chapter", 3.5}, {"translation", "KJV"}},
       "invalid args `chapter` for command `get_chapter`: invalid type: floating point `3.5`, expected u32"},
      {"get_chapter", {{"chapter", "x"}, {"translation", "KJV"}}, "command get_chapter missing required key book"},
      {"search_verses", {{"query", nullptr}, {"translation", "KJV"}},
       "invalid args `query` for command `search_verses`: invalid type: null, expected a string"},
      {"search_verses", {{"query", "love"}}, "command search_verses missing required key translation"},
      {"Get_Verse", {{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"translation", "KJV"}},
       "Command Get_Verse not found"},
  };
  // A poisoned store would answer with its own text if it were reached.
  EXPECT_THROW(state.db->with<Unit>([](sqlite3*) -> Status { throw std::runtime_error("boom"); }), std::runtime_error);
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    // The whole message is compared, so a change of wording, quoting or the named key fails here.
    EXPECT_EQ(answer.error(), c.error);
  }
}
