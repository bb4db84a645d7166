// Median time per call of each verse command, in process, beside the bare
// SQLite statements it runs, on a database holding imported Bibles.
//
//   bench_verses DBFILE
//
// "bare" prepares, binds and steps the command's own statements and touches
// every column, with no lock, no records and no JSON; "function" is the
// command body (lock, statements, records); "dispatch" is the whole command
// as the bridge calls it (name lookup, argument decoding, JSON result).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/verses/verse_queries.h"
#include "commands/verses/verses.h"
#include "fake_shell.h"
#include "lib/app_state.h"
#include "lib/commands.h"

using namespace orlavex;
using Clock = std::chrono::steady_clock;

namespace {

volatile std::size_t sink;  // keeps the compiler from dropping what is read

// The book list's grouping done in one pass over the whole table: the same
// answer as the command's statement, for comparison.
constexpr const char* kGroupedBooksOnePass = R"sql(
SELECT g.book_short,
       (SELECT v.book FROM verses AS v
         WHERE v.book_short = g.book_short AND v.chapter = g.chapters LIMIT 1),
       g.chapters
FROM (SELECT book_short, MAX(chapter) AS chapters, MIN(id) AS first_id
        FROM verses GROUP BY book_short) AS g
ORDER BY g.first_id
)sql";

// Steps every row, touching every column as the commands read them.
void stepAll(sqlite3_stmt* stmt) {
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
      if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, i));
      } else {
        sqlite3_column_text(stmt, i);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
      }
    }
  }
  sink = bytes;
}

struct Bound {
  std::vector<std::string> texts;  // by parameter index - 1; empty means an integer from `numbers`
  std::vector<sqlite3_int64> numbers;
};

void runBare(sqlite3* db, const char* sql, const Bound& bound) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  for (std::size_t i = 0; i < bound.texts.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (!bound.texts[i].empty())
      sqlite3_bind_text(stmt, index, bound.texts[i].data(), static_cast<int>(bound.texts[i].size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(stmt, index, bound.numbers[i]);
  }
  stepAll(stmt);
  sqlite3_finalize(stmt);
}

double micros(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
  std::string label;
  std::function<void()> bare;
  std::function<void()> function;
  std::function<void()> dispatch;
  std::string answer;  // what the command answered, to show the case is real
};

// Runs the three forms in turn, round after round, so that a slow moment of
// the machine hits all of them alike.
void measure(const Case& c) {
  for (int i = 0; i < 3; ++i) c.bare(), c.function(), c.dispatch();  // warm the page cache
  std::vector<double> bare, function, dispatch;
  const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
  while ((Clock::now() < deadline && bare.size() < 5000) || bare.size() < 15) {
    bare.push_back(micros(c.bare));
    function.push_back(micros(c.function));
    dispatch.push_back(micros(c.dispatch));
  }
  const double b = median(bare), f = median(function), d = median(dispatch);
  std::printf("%-48s %10.1f %10.1f %6.2fx %10.1f %6.2fx   %s\n", c.label.c_str(), b, f, f / b, d, d / b,
              c.answer.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DBFILE\n", argv[0]);
    return 2;
  }
  auto forCommands = database::openAndPrepare(argv[1]);
  auto forBare = database::openAndPrepare(argv[1]);
  if (!forCommands || !forBare) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], (forCommands ? forBare : forCommands).error().c_str());
    return 1;
  }
  sqlite3* bareDb = forBare->get();

  test_support::FakeShell shell;
  AppState state(shell, embeddedConfig());
  state.db = std::make_unique<database::DbState>(std::move(*forCommands));
  auto& db = *state.db;

  auto call = [&](const char* command, const Json& args) {
    std::optional<Result<Json>> answer;
    dispatch(state, {"main", command, args}, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    return std::move(*answer);
  };

  {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bareDb, "SELECT COUNT(*), GROUP_CONCAT(DISTINCT translation) FROM verses", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    std::printf("Verse store %s: %lld rows (%s)\n\n", argv[1], sqlite3_column_int64(stmt, 0),
                sqlite3_column_text(stmt, 1) ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) : "empty");
    sqlite3_finalize(stmt);
  }

  auto verseCase = [&](std::string book, std::uint32_t chapter, std::uint32_t verse, std::string translation) {
    const Json args = {{"book", book}, {"chapter", chapter}, {"verse", verse}, {"translation", translation}};
    auto answer = call("get_verse", args);
    return Case{"get_verse " + book + " " + std::to_string(chapter) + ":" + std::to_string(verse) + " " + translation,
                [=] { runBare(bareDb, verses::sql::kGetVerse, {{book, "", "", translation}, {0, chapter, verse, 0}}); },
                [&, book, chapter, verse, translation] { verses::getVerse(db, book, chapter, verse, translation); },
                [&, args] { call("get_verse", args); },
                answer ? (answer->is_null() ? "null" : "1 verse") : "error: " + answer.error()};
  };
  auto chapterCase = [&](std::string book, std::uint32_t chapter, std::string translation) {
    const Json args = {{"book", book}, {"chapter", chapter}, {"translation", translation}};
    auto answer = call("get_chapter", args);
    return Case{"get_chapter " + book + " " + std::to_string(chapter) + " " + translation,
                [=] { runBare(bareDb, verses::sql::kGetChapter, {{book, "", translation}, {0, chapter, 0}}); },
                [&, book, chapter, translation] { verses::getChapter(db, book, chapter, translation); },
                [&, args] { call("get_chapter", args); },
                answer ? std::to_string(answer->size()) + " verses" : "error: " + answer.error()};
  };
  auto searchCase = [&](std::string query, std::string translation, std::string why) {
    const Json args = {{"query", query}, {"translation", translation}};
    auto answer = call("search_verses", args);
    const std::string pattern = "%" + query + "%";
    return Case{"search_verses \"" + query + "\" " + translation + " (" + why + ")",
                [=] {
                  runBare(bareDb, verses::sql::kSearchVerses,
                          {{pattern, translation, ""}, {0, 0, verses::kSearchLimit}});
                },
                [&, query, translation] { verses::searchVerses(db, query, translation); },
                [&, args] { call("search_verses", args); },
                answer ? std::to_string(answer->size()) + " verses" : "error: " + answer.error()};
  };
  auto bookList = call("get_book_list", Json::object());
  const Case bookListCase{"get_book_list",
                          [=] {
                            runBare(bareDb, verses::sql::kAnyVerse, {});
                            runBare(bareDb, verses::sql::kGroupedBooks, {});
                          },
                          [&] { verses::getBookList(db); },
                          [&] { call("get_book_list", Json::object()); },
                          bookList ? std::to_string(bookList->size()) + " books" : "error: " + bookList.error()};

  std::printf("%-48s %10s %10s %7s %10s %7s\n", "median microseconds per call", "bare", "function", "ratio",
              "dispatch", "ratio");
  measure(verseCase("JHN", 3, 16, "KJV"));
  measure(verseCase("JHN", 3, 99, "KJV"));
  measure(chapterCase("GEN", 1, "KJV"));
  measure(chapterCase("PSA", 119, "WEB"));
  measure(searchCase("love", "KJV", "common"));
  measure(searchCase("Mahershalalhashbaz", "KJV", "rare"));
  measure(searchCase("JERUSALEM", "WEB", "all capitals"));
  measure(bookListCase);

  // The book list's two steps beside the literal forms that answer the same:
  // counting every row instead of asking for any, and grouping the whole
  // table in one pass instead of searching the index book by book.
  auto series = [&](const char* sql) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) runBare(bareDb, sql, {});
    for (int i = 0; i < 31; ++i) times.push_back(micros([&] { runBare(bareDb, sql, {}); }));
    return times;
  };
  const auto exists = series(verses::sql::kAnyVerse), count = series("SELECT COUNT(*) FROM verses");
  const auto searched = series(verses::sql::kGroupedBooks), grouped = series(kGroupedBooksOnePass);
  std::printf("\nget_book_list steps (bare, median microseconds):\n");
  std::printf("  any row:   EXISTS %10.1f   COUNT(*) %10.1f   (%.0fx faster)\n", median(exists), median(count),
              median(count) / median(exists));
  std::printf("  grouping:  by book %9.1f   one pass %10.1f   (%.1fx faster)\n", median(searched), median(grouped),
              median(grouped) / median(searched));
  return 0;
}
