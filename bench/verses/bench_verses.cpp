// Median time per call of each verse command, in process, beside the bare
// SQLite statements it runs, on a database holding imported Bibles; then
// whole-Bible word search over a table of 20 queries, the host command and
// the server's search endpoint each beside the plain LIKE scan the search
// used before it had a full-text index (median and p95); then what the index
// costs: the time to store every verse and the file size, with and without it.
//
//   bench_verses DBFILE [SERVER_PORT]
//   bench_verses --list-search-queries
//   bench_verses --host-searches ROUNDS DBFILE
//
// SERVER_PORT is a companion server on 127.0.0.1 serving the same database.
// The last two forms serve instructions.sh, which counts instructions under
// callgrind: the query table URL-encoded, one a line; and ROUNDS rounds of
// the table through the host's search command after one warm-up round.
//
// "bare" prepares, binds and steps the command's own statements and touches
// every column, with no lock, no records and no JSON; "function" is the
// command body (lock, statements, records); "dispatch" is the whole command
// as the bridge calls it (name lookup, argument decoding, JSON result).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bibletext/verses_table.h"
#include "commands/verses/verse_queries.h"
#include "commands/verses/verses.h"
#include "fake_shell.h"
#include "lib/app_state.h"
#include "lib/commands.h"

using namespace orlavex;
using Clock = std::chrono::steady_clock;

namespace {

volatile std::size_t sink;  // keeps the compiler from dropping what is read

// The search as it ran before the full-text index: a LIKE scan of the
// translation's rows that stops at the limit, in whatever order it meets them.
constexpr const char* kPlainLikeScan =
    "SELECT book, book_short, chapter, verse, text, translation FROM verses "
    "WHERE text LIKE ?1 AND translation = ?2 LIMIT ?3";

// The 20 queries of the search comparison: common and rare words, names,
// phrases, punctuation, capitals, and words no verse holds.
const std::vector<std::string> kSearchQueries = {
    "faith",       "love",      "grace",         "shepherd",   "Jerusalem", "righteousness", "the",
    "LORD",        "mercy",     "Mahershalalhashbaz", "kingdom of heaven", "fear not",  "Selah",
    "Amen.",       "bread",     "water",         "GRACE",      "Nebuchadnezzar", "smartphone", "zzq"};

// GETs over one kept-alive loopback connection, as the app's own client does:
// the measured time is the server's answer, not a TCP handshake per query.
// Reconnects when the server closes; answers the body, or "" on failure.
class LoopbackClient {
 public:
  explicit LoopbackClient(int port) : port_(port) {}
  ~LoopbackClient() { disconnect(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  std::string get(const std::string& target) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connectOnce()) return "";
      std::string body;
      if (exchange(target, body)) return body;
      disconnect();
    }
    return "";
  }

 private:
  bool connectOnce() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      disconnect();
      return false;
    }
    return true;
  }
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool exchange(const std::string& target, std::string& body) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::string response;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos, length = 0;
    while (true) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      response.append(buffer, static_cast<std::size_t>(got));
      if (headerEnd == std::string::npos) {
        headerEnd = response.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        std::string head = response.substr(0, headerEnd);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto field = head.find("\r\ncontent-length:");
        if (field == std::string::npos) return false;  // the server always sizes its answers
        length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
      }
      if (response.size() >= headerEnd + 4 + length) {
        body = response.substr(headerEnd + 4, length);
        return true;
      }
    }
  }

  int port_;
  int fd_ = -1;
};

std::string urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else out += '%', out += hex[c >> 4], out += hex[c & 15];
  }
  return out;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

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

std::size_t hostSearchRounds(database::DbState& db, int rounds) {
  std::size_t hits = 0;
  for (int round = 0; round < rounds; ++round)
    for (const auto& query : kSearchQueries)
      if (auto found = verses::searchVerses(db, query, "KJV")) hits += found->size();
  return hits;
}

// The counted part of --host-searches: instructions.sh has callgrind collect
// only inside this function, so opening the file and warming up stay out.
__attribute__((noinline)) std::size_t countedHostSearches(database::DbState& db, int rounds) {
  return hostSearchRounds(db, rounds);
}

int hostSearches(int rounds, const char* file) {
  auto opened = database::openAndPrepare(file);
  if (!opened) {
    std::fprintf(stderr, "cannot open %s: %s\n", file, opened.error().c_str());
    return 1;
  }
  database::DbState db(std::move(*opened));
  sink = hostSearchRounds(db, 1);  // statements prepared, pages cached (not counted)
  sink = countedHostSearches(db, rounds);
  std::printf("%d rounds of %zu searches\n", rounds, kSearchQueries.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list-search-queries") {
    for (const auto& query : kSearchQueries) std::printf("%s\n", urlEncode(query).c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--host-searches") return hostSearches(std::atoi(argv[2]), argv[3]);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DBFILE [SERVER_PORT]\n", argv[0]);
    return 2;
  }
  const int serverPort = argc == 3 ? std::atoi(argv[2]) : 0;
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
                  runBare(bareDb, kPlainLikeScan,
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

  // Whole-Bible search in KJV over the query table. Each round runs the
  // three forms of one query back to back, so a slow moment hits them alike.
  {
    std::vector<double> scan, host, server;
    std::size_t hostHits = 0, serverBytes = 0;
    LoopbackClient client(serverPort);
    for (const auto& query : kSearchQueries) {  // warm the page cache and the statement paths
      runBare(bareDb, kPlainLikeScan, {{"%" + query + "%", "KJV", ""}, {0, 0, verses::kSearchLimit}});
      verses::searchVerses(db, query, "KJV");
      if (serverPort) client.get("/api/bible/search?query=" + urlEncode(query) + "&translation=KJV");
    }
    std::vector<std::vector<double>> scanPer(kSearchQueries.size()), hostPer(kSearchQueries.size());
    for (int round = 0; round < 15; ++round) {
      for (std::size_t q = 0; q < kSearchQueries.size(); ++q) {
        const auto& query = kSearchQueries[q];
        const double a = micros(
            [&] { runBare(bareDb, kPlainLikeScan, {{"%" + query + "%", "KJV", ""}, {0, 0, verses::kSearchLimit}}); });
        const double b = micros([&] {
          auto found = verses::searchVerses(db, query, "KJV");
          if (found) hostHits += found->size();
        });
        scan.push_back(a), host.push_back(b);
        scanPer[q].push_back(a), hostPer[q].push_back(b);
        if (serverPort) {
          const std::string target = "/api/bible/search?query=" + urlEncode(query) + "&translation=KJV";
          server.push_back(micros([&] { serverBytes += client.get(target).size(); }));
        }
      }
    }
    sink = hostHits + serverBytes;
    std::printf("\nWhole-Bible search, KJV, %zu queries x 15 rounds (microseconds):\n", kSearchQueries.size());
    std::printf("  %-34s %10s %10s\n", "", "median", "p95");
    std::printf("  %-34s %10.1f %10.1f\n", "plain LIKE scan (before the index)", median(scan), percentile(scan, 0.95));
    std::printf("  %-34s %10.1f %10.1f   median %.2fx of the scan\n", "host search_verses", median(host),
                percentile(host, 0.95), median(host) / median(scan));
    if (serverPort)
      std::printf("  %-34s %10.1f %10.1f   median %.2fx of the scan (kept-alive loopback HTTP included)\n",
                  "server /api/bible/search", median(server), percentile(server, 0.95), median(server) / median(scan));
    std::printf("  per query, median: query, scan, host, answers\n");
    for (std::size_t q = 0; q < kSearchQueries.size(); ++q) {
      auto found = verses::searchVerses(db, kSearchQueries[q], "KJV");
      std::printf("    %-22s %9.1f %9.1f %5zu\n", ("\"" + kSearchQueries[q] + "\"").c_str(), median(scanPer[q]),
                  median(hostPer[q]), found ? found->size() : 0);
    }
  }

  // What the index costs: every stored verse copied into a fresh file with
  // the table as it was before the index, and into one with the whole
  // schema (index, triggers and the Bible-order index).
  {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("orlavex-bench-index-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    constexpr const char* kTableBefore = R"sql(
CREATE TABLE verses (id INTEGER PRIMARY KEY AUTOINCREMENT, book TEXT NOT NULL, book_short TEXT NOT NULL,
  chapter INTEGER NOT NULL, verse INTEGER NOT NULL, text TEXT NOT NULL, translation TEXT NOT NULL,
  UNIQUE(book_short, chapter, verse, translation));
CREATE INDEX idx_verses_lookup ON verses(book_short, chapter, verse, translation);
CREATE INDEX idx_verses_translation_text ON verses(translation, text);
)sql";
    auto fill = [&](const char* name, const char* schema) {
      const fs::path file = folder / name;
      auto conn = bibletext::openReadWrite(file);
      if (!conn) return std::pair<double, std::uintmax_t>{0, 0};
      bibletext::runScript(conn->get(), "PRAGMA journal_mode = WAL;");
      bibletext::runScript(conn->get(), schema);
      const std::string attach = "ATTACH DATABASE '" + std::string(argv[1]) + "' AS source";
      sqlite3_exec(conn->get(), attach.c_str(), nullptr, nullptr, nullptr);
      const double ms = micros([&] {
                          sqlite3_exec(conn->get(),
                                       "BEGIN; INSERT INTO main.verses (book, book_short, chapter, verse, text, "
                                       "translation) SELECT book, book_short, chapter, verse, text, translation FROM "
                                       "source.verses ORDER BY id; COMMIT;",
                                       nullptr, nullptr, nullptr);
                        }) /
                        1000.0;
      sqlite3_exec(conn->get(), "DETACH DATABASE source; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
      conn->reset();
      return std::pair<double, std::uintmax_t>{ms, fs::file_size(file)};
    };
    const auto before = fill("before.db", kTableBefore);
    const auto with = fill("with-index.db", bibletext::kVersesTableSql);
    std::printf("\nIndex cost, storing every verse of the database in one transaction:\n");
    std::printf("  without the index: %8.0f ms %8.1f MiB\n", before.first, before.second / 1048576.0);
    std::printf("  with the index:    %8.0f ms %8.1f MiB   (%.2fx the time, %.2fx the size)\n", with.first,
                with.second / 1048576.0, with.first / before.first,
                static_cast<double>(with.second) / static_cast<double>(before.second));
    fs::remove_all(folder);
  }
  return 0;
}
