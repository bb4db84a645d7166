// Bible passages: the passage forms and the web service's answer format.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <filesystem>

#include "bible.hpp"
#include "bibletext/verse_search.h"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

// parsePassage turns the text into a book plus an inclusive range from one chapter and verse to
// another. A single passage is a range whose two ends are equal, so john+3:16 gives 3:16 to 3:16.
TEST(Passages, ReadTheFormsTheClientBuilds) {
  struct Case {
    const char* text;
    const char* code;
    // Verse 0 means no verse was named, so the whole chapter is meant: genesis+1-2 gives 1:0 to
    // 2:0.
    int fromChapter, fromVerse, toChapter, toVerse;
  };
  // The number after a dash takes its meaning from what precedes it. After a verse it is a verse
  // (3:16-18 ends at 3:18), after a bare chapter it is a chapter (1-2), and with its own colon it
  // names both (3:35-4:2). A book on its own reads as chapter 1, as jude shows.
  const Case cases[] = {
      {"john+3", "JHN", 3, 0, 3, 0},
      {"jude", "JUD", 1, 0, 1, 0},
      {"jude+1:3", "JUD", 1, 3, 1, 3},
      {"john+3:16", "JHN", 3, 16, 3, 16},
      {"1+samuel+17", "1SA", 17, 0, 17, 0},
      {"song+of+solomon+2", "SNG", 2, 0, 2, 0},
      {"john+3:16-18", "JHN", 3, 16, 3, 18},
      {"john+3:35-4:2", "JHN", 3, 35, 4, 2},
      {"genesis+1-2", "GEN", 1, 0, 2, 0},
      {"1 John 4:8", "1JN", 4, 8, 4, 8},
      {"JHN+3", "JHN", 3, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parsePassage(c.text);
    // The lines below dereference p, so an unparsed passage has to end the test here rather than
    // merely be recorded.
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->book->code, c.code);
    EXPECT_EQ(p->fromChapter, c.fromChapter);
    EXPECT_EQ(p->fromVerse, c.fromVerse);
    EXPECT_EQ(p->toChapter, c.toChapter);
    EXPECT_EQ(p->toVerse, c.toVerse);
  }
  // Ranges that run backwards are refused, not swapped. In john+3:16-4 the 4 is read as a verse,
  // so that is 16 down to 4 and fails just as 18-16 does. Chapter 0 is refused too, although 0 is
  // used inside the result for an absent verse.
  for (const char* bad : {"", "narnia+3", "john+x", "john+3:", "john+3:18-16", "john+0", "john+3+4", "john+3:16-4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parsePassage(bad).has_value());
  }
  // The end chapter is written out only when it differs from the start chapter.
  EXPECT_EQ(passageReference(*parsePassage("john+3:16-18")), "John 3:16-18");
  EXPECT_EQ(passageReference(*parsePassage("john+3:35-4:2")), "John 3:35-4:2");
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts its own server and SetUp
// fills it again.
struct BibleEndpoint : ::testing::Test {
  TestServer server;
  void SetUp() override {
    auto insert = [&](const char* book, const char* code, int chapter, int verse, const char* text, const char* tr) {
      server.ownVerses()
          .prepare("INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
          .bindAll(book, code, chapter, verse, text, tr)
          .run();
    };
    // The temporary string behind c_str() lives until insert returns, by which time the statement
    // has run.
    for (int v = 15; v <= 18; ++v) insert("John", "JHN", 3, v, ("John three " + std::to_string(v)).c_str(), "KJV");
    insert("John", "JHN", 3, 36, "Last of three", "KJV");
    insert("John", "JHN", 4, 1, "First of four", "KJV");
    // The same verse as one of the KJV rows, so a lookup that ignored the translation would return
    // two texts for John 3:16.
    insert("John", "JHN", 3, 16, "For God so loved the world (WEB)", "WEB");
    insert("Jude", "JUD", 1, 1, "Jude one", "KJV");
    insert("1 Samuel", "1SA", 17, 1, "Philistines gathered", "KJV");
  }
  std::vector<std::string> texts(const Reply& r) {
    std::vector<std::string> out;
    // Keeping the parsed document in a local keeps it alive for the whole loop, which walks an
    // array inside it.
    const auto body = r.json();
    for (const auto& v : body["verses"]) out.push_back(v["text"]);
    return out;
  }
};

TEST_F(BibleEndpoint, AnswersInTheWebServiceFormat) {
  const auto r = server.get("/bible/john+3:16?translation=kjv");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["reference"], "John 3:16");
  EXPECT_EQ(j["translation_id"], "kjv");
  ASSERT_EQ(j["verses"].size(), 1u);
  // Comparing the whole object also fails on an extra field, not just on a wrong one.
  EXPECT_EQ(j["verses"][0], nlohmann::json({{"book_id", "JHN"}, {"book_name", "John"}, {"chapter", 3}, {"verse", 16},
                                            {"text", "John three 16"}}));
}

TEST_F(BibleEndpoint, ServesEveryPassageForm) {
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(server.get("/bible/john+3?translation=kjv")),
            (V{"John three 15", "John three 16", "John three 17", "John three 18", "Last of three"}));
  EXPECT_EQ(texts(server.get("/bible/john+3:16-17?translation=kjv")), (V{"John three 16", "John three 17"}));
  // The range has to be compared by chapter and verse together. Testing the verse alone would look
  // for verses from 36 up to 1 and find nothing.
  EXPECT_EQ(texts(server.get("/bible/john+3:36-4:1?translation=kjv")), (V{"Last of three", "First of four"}));
  EXPECT_EQ(texts(server.get("/bible/jude?translation=kjv")), (V{"Jude one"}));
  EXPECT_EQ(texts(server.get("/bible/1+samuel+17?translation=kjv")), (V{"Philistines gathered"}));
  EXPECT_EQ(texts(server.get("/bible/john+3:16?translation=web")), (V{"For God so loved the world (WEB)"}));
  EXPECT_EQ(texts(server.get("/bible/john+3:16")), (V{"John three 16"}));  // KJV when none is named
}

TEST_F(BibleEndpoint, UnknownPassagesAndTranslationsAre404) {
  // Four different causes share one status: a verse without a row, an unknown book, a chapter
  // without rows and a translation without rows.
  for (const auto* target : {"/bible/john+3:99?translation=kjv", "/bible/narnia+1?translation=kjv",
                             "/bible/john+9?translation=kjv", "/bible/john+3?translation=xyz"}) {
    SCOPED_TRACE(target);
    const auto r = server.get(target);
    expectError(r, 404);
    EXPECT_TRUE(r.json().contains("error"));
  }
}

TEST_F(BibleEndpoint, AnyOriginMayReadPassages) {
  const auto r = server.raw("GET", "/bible/jude?translation=kjv", "", {{"Origin", "https://elsewhere.example"}});
  EXPECT_EQ(r.status, 200);
  // Browsers do not accept a wildcard origin for requests that carry credentials, so the two
  // headers are checked as a pair.
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  EXPECT_EQ(r.header("access-control-allow-credentials"), "");
}

// Whole-Bible word search: the host's verse command and this endpoint run the
// same search, so each query here is also answered directly from the file.
struct BibleSearch : ::testing::Test {
  TestServer server;
  void SetUp() override {
    auto insert = [&](const char* book, const char* code, int chapter, int verse, const std::string& text,
                      const char* tr = "KJV") {
      server.ownVerses()
          .prepare("INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
          .bindAll(book, code, chapter, verse, text, tr)
          .run();
    };
    // Stored out of Bible order, as a second import or a repaired verse leaves a file.
    insert("Hebrews", "HEB", 11, 1, "Now faith is the substance of things hoped for, the evidence of things not seen.");
    // Faith verses go in as Hebrews, Romans, Habakkuk and must come back as Habakkuk, Romans,
    // Hebrews, so insertion order cannot pass for Bible order.
    insert("Romans", "ROM", 5, 1, "Therefore being justified by faith, we have peace with God");
    insert("Habakkuk", "HAB", 2, 4, "but the just shall live by his faith.");
    insert("Isaiah", "ISA", 8, 1, "Write in it with a man's pen concerning Maher-shalal-hash-baz.");
    insert("Psalms", "PSA", 23, 1, "The LORD is my shepherd; I shall not want.");
    // This WEB verse also contains faith. If translations were mixed, that search would give 4
    // answers instead of 3.
    insert("Romans", "ROM", 5, 1, "Being therefore justified by faith, we have peace with God", "WEB");
    // All 210 verses match mercy, so a cap of 200 has to drop ten of them.
    for (int v = 1; v <= 210; ++v) insert("Psalms", "PSA", 136, v, "O give thanks unto the LORD; his mercy endureth");
  }
  // Reduces each answer to a form such as HAB 2:4, which the test can also build from the
  // statement's columns.
  std::vector<std::string> refs(const Reply& r) {
    std::vector<std::string> out;
    const auto body = r.json();
    for (const auto& v : body["verses"])
      out.push_back(v["bookShort"].get<std::string>() + " " + std::to_string(v["chapter"].get<int>()) + ":" +
                    std::to_string(v["verse"].get<int>()));
    return out;
  }
};

TEST_F(BibleSearch, AnswersLikeTheHostInBibleOrderCapped) {
  using V = std::vector<std::string>;
  struct Case {
    const char* query;
    V first;            // the first answers, in order
    std::size_t count;  // how many answers
  };
  const Case cases[] = {
      {"faith", {"HAB 2:4", "ROM 5:1", "HEB 11:1"}, 3},          // common word, in Bible order
      {"hash-baz", {"ISA 8:1"}, 1},                              // rare word with punctuation
      {"man's pen", {"ISA 8:1"}, 1},                             // apostrophe and space
      {"SHEPHERD;", {"PSA 23:1"}, 1},                            // upper case and punctuation
      {"mercy", {"PSA 136:1", "PSA 136:2"}, 200},                // more than the cap
      {"smartphone", {}, 0},                                     // no match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string query = c.query;
    std::string encoded;
    // The byte must be unsigned: isalnum is undefined for negative values, and the shift is used
    // as an index into hex. An apostrophe, 0x27, gives digits 2 and 7 and becomes %27. The commas
    // join the three appends into the one statement that else governs.
    for (unsigned char ch : query) {
      static const char* hex = "0123456789ABCDEF";
      if (std::isalnum(ch)) encoded += static_cast<char>(ch);
      else encoded += '%', encoded += hex[ch >> 4], encoded += hex[ch & 15];
    }
    const auto r = server.get("/api/bible/search?query=" + encoded + "&translation=KJV");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto got = refs(r);
    // Stopping on a wrong count keeps the iterator arithmetic below within got, since first is
    // never longer than count in these cases.
    ASSERT_EQ(got.size(), c.count) << r.body;
    EXPECT_EQ(V(got.begin(), got.begin() + static_cast<long>(c.first.size())), c.first);
    const auto body = r.json();
    EXPECT_EQ(body["translation"], "KJV");
    for (const auto& v : body["verses"]) EXPECT_EQ(v["translation"], "KJV");

    // The same statement the host's command runs, on the same file.
    auto stmt = bibletext::prepareVerseSearch(server.app().context().verses().statements(), query, "KJV");
    ASSERT_TRUE(stmt) << stmt.error();
    V direct;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW)
      direct.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 1))) + " " +
                       std::to_string(sqlite3_column_int(stmt->get(), 2)) + ":" +
                       std::to_string(sqlite3_column_int(stmt->get(), 3)));
    // Order and length are compared as well as content. For mercy, both sides have 200 entries, so
    // the cap belongs to the shared statement and not to the endpoint alone.
    EXPECT_EQ(got, direct);
  }
  // The translation is read in any case; WEB has its own text.
  EXPECT_EQ(refs(server.get("/api/bible/search?query=Being%20therefore&translation=web")), (V{"ROM 5:1"}));
  // The count tells the default apart: KJV has three faith verses here, WEB only one.
  EXPECT_EQ(refs(server.get("/api/bible/search?query=faith")).size(), 3u);  // KJV when none is named
}

TEST_F(BibleSearch, TheAnswerHasTheGeneralSerialisersBytesForAwkwardText) {
  // The answer is written straight from the rows; it must equal, byte for
  // byte, the value tree a general serialiser would write for the same rows.
  auto insert = [&](const char* book, const char* code, int verse, const std::string& text) {
    // A translation code of their own keeps these rows apart from the fixture's KJV and WEB
    // verses.
    server.ownVerses()
        .prepare("INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES (?1, ?2, 1, ?3, ?4, 'AWK')")
        .bindAll(book, code, verse, text)
        .run();
  };
  const std::string mark = "q\"\\\xc3\xa9";  // q " \ é: a quote, a backslash and a letter beyond ASCII
  insert("Ruth", "RUT", 2, "He said, " + mark + " \"Selah\" and C:\\path\\");
  // A hex escape swallows every hex digit that follows, so the space after \x01 is needed: without
  // it the a of "and" would join the number.
  insert("Ruth", "RUT", 1, "line\nbreak\ttab \x01 and \x7f " + mark);
  insert("Song of \"Songs\"", "SNG", 1, mark + " \xc3\x89ternel \xe2\x80\x94 \xf0\x9f\x99\x8f");
  insert("Genesis", "GEN", 1, mark + " stored bytes that are not UTF-8: \xff\xfe \xc3 end");
  auto expected = [&](const std::string& query, const std::string& translation) {
    auto stmt = bibletext::prepareVerseSearch(server.app().context().verses().statements(), query, translation);
    // ASSERT_TRUE cannot be used in a lambda that returns a value, so a failure is only recorded
    // here and the loop condition below checks stmt again.
    EXPECT_TRUE(stmt) << stmt.error();
    auto verses = nlohmann::json::array();
    auto column = [&](int i) {
      // The text is fetched before its byte count, so the count describes that same UTF-8 form.
      // The copy is needed because SQLite's pointer does not outlast the next step.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), i));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), i)));
    };
    while (stmt && sqlite3_step(stmt->get()) == SQLITE_ROW)
      verses.push_back({{"book", column(0)},
                        {"bookShort", column(1)},
                        {"chapter", sqlite3_column_int64(stmt->get(), 2)},
                        {"verse", sqlite3_column_int64(stmt->get(), 3)},
                        {"text", column(4)},
                        {"translation", column(5)}});
    // nlohmann::json keeps object keys sorted, so the order written here does not matter. The
    // endpoint must emit query, translation, verses, and within a verse book, bookShort, chapter,
    // text, translation, verse.
    const nlohmann::json body = {{"query", query}, {"translation", translation}, {"verses", verses}};
    // Compact output, with letters beyond ASCII left as raw UTF-8. The replace handler turns
    // invalid bytes into U+FFFD, where the default handler would throw on the Genesis row.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  struct Case {
    const char* encoded;
    std::string query;
    std::size_t count;
  };
  const Case cases[] = {
      {"q%22%5C%C3%A9", mark, 4},                 // every awkward verse, in Bible order
      {"%C3%89ternel", "\xc3\x89ternel", 1},       // non-ASCII, through the index
      {"%FF%FEzz", "\xff\xfezz", 0},               // a query that is not UTF-8, echoed with replacements
      {"%5C%5Cpath", "\\\\path", 0},              // backslashes stored singly: no match
      {"%5Cpath", "\\path", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    const auto r = server.get(std::string("/api/bible/search?translation=awk&query=") + c.encoded);
    ASSERT_EQ(r.status, 200) << r.body;
    // The request says awk but the expected body says AWK, so the endpoint must answer with the
    // upper-case code.
    EXPECT_EQ(r.body, expected(c.query, "AWK"));
    EXPECT_EQ(r.json()["verses"].size(), c.count);
  }
}

TEST_F(BibleSearch, RefusesAMissingOrLongQueryAndAnUnknownTranslation) {
  expectError(server.get("/api/bible/search"), 400);
  // One byte over the limit, the shortest query that must be refused for its length.
  expectError(server.get("/api/bible/search?query=" + std::string(kMaxSearchQueryBytes + 1, 'a')), 400);
  const auto missing = server.get("/api/bible/search?query=faith&translation=XYZ");
  expectError(missing, 404);
  EXPECT_EQ(missing.json()["description"], "That Bible translation is not installed on this server.");
  // Open to anyone, like the passages: no token was sent above or here.
  EXPECT_EQ(server.get("/api/bible/search?query=faith&translation=KJV").status, 200);
}

// --bible-db: a file the importer fills, possibly only after the server started.
TEST(BibleDatabase, IsCreatedWhenMissingAndReadWhileTheImporterFillsIt) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/orlavex-bible-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/bible.db";
  {
    // The file does not exist yet. The server has to create both it and its verses table, because
    // the importer below inserts without creating anything.
    TestServer server([&](Settings& s) { s.bibleDb = file; });
    // The server's own verses table is not where passages come from any more.
    server.ownVerses()
        .prepare("INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bindAll("John", "JHN", 3, 16, "from the wrong file", "KJV")
        .run();
    expectError(server.get("/bible/john+3:16?translation=kjv"), 404);

    // The importer's own connection, as it writes one book per transaction.
    sqlite3* importer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &importer), SQLITE_OK);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(importer, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    // In WAL mode readers keep seeing the last committed state while another connection writes.
    // The mode is stored in the file, so the importer's connection finds it already set.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    // A statement left open would make sqlite3_close fail with SQLITE_BUSY.
    sqlite3_finalize(mode);
    ASSERT_EQ(sqlite3_exec(importer,
                           "BEGIN IMMEDIATE;"
                           "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                           "VALUES ('John', 'JHN', 3, 16, 'For God so loved the world', 'KJV');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // While the importer holds its write, passages already there still answer and nothing blocks.
    expectError(server.get("/bible/john+3:16?translation=kjv"), 404);
    // The same request now succeeds without a restart, so the earlier 404 must not be remembered.
    ASSERT_EQ(sqlite3_exec(importer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto r = server.get("/bible/john+3:16?translation=kjv");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["verses"][0]["text"], "For God so loved the world");
    sqlite3_close(importer);
  }
  // The inner block has ended, so the server is destroyed before its database directory is
  // removed.
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace orlavex::server::test
