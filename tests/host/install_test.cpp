// The installed program's start: invite links handed over by a second start,
// the dialog when the local database cannot be used, and the first-start
// fill of the verse store from the shipped Bibles.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "bibletext/sqlite.h"
#include "database/database.h"
#include "database/shipped_bibles.h"
#include "fake_shell.h"
#include "lib/app.h"
#include "lib/launch.h"

using namespace orlavex;
using orlavex::test_support::FakeShell;
using orlavex::test_support::TempDir;

TEST(InviteLinks, RouteOfALink) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"orlavex://localhost/#/plans/42", "/plans/42"},
      {"  orlavex://localhost/#/plans/abc-DEF_1/  ", "/plans/abc-DEF_1"},
      {"orlavex://localhost#/plans/7?from=mail", "/plans/7"},
      {"ORLAVEX://LOCALHOST/#/plans/7", "/plans/7"},
      {"orlavex://localhost/#/plans/lent%202026", "/plans/lent%202026"},
      {"orlavex://localhost/#/plans/a%2Fb", "/plans/a%2Fb"},  // a slash inside the id stays inside it
      {"orlavex://localhost/#/plans/%20%20", std::nullopt},
      {"orlavex://localhost/#/plans/%zz", std::nullopt},
      {"orlavex://localhost/#/plans/", std::nullopt},
      {"orlavex://localhost/#/plans/7/days", std::nullopt},
      {"orlavex://localhost/index.html#/plans/7", std::nullopt},
      {"orlavex://localhost/#/notes/7", std::nullopt},
      {"https://church.example/#/plans/7", std::nullopt},
      {"orlavex://evil.example/#/plans/7", std::nullopt},
      {"--help", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals whole covers both directions: a link wrongly accepted fails just as
  // one wrongly refused.
  for (const auto& [link, route] : cases) EXPECT_EQ(inviteRoute(link), route) << link;
}

TEST(InviteLinks, SecondStartHandsItsArgumentsOverAndOpensNoWindow) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  shell.runningInstance = true;
  Launch launch;
  launch.args = {"orlavex://localhost/#/plans/42"};
  launch.singleInstance = true;
  // Handing over counts as a successful start, so the status is 0.
  EXPECT_EQ(run(shell, embeddedConfig(), launch), 0);
  EXPECT_EQ(shell.handedOver, launch.args);
  EXPECT_TRUE(shell.calls.empty());
  // The data folder must not even be created, so the handover has to come before any step of the
  // start that touches the disk there.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / embeddedConfig().identifier));

  // Without single instance (test builds, other platforms) nobody is asked.
  FakeShell own;
  own.dataHome = dir.path();
  // Another instance is still reported as running, so launch.singleInstance is the only switch
  // that differs from the first half.
  own.runningInstance = true;
  launch.singleInstance = false;
  EXPECT_EQ(run(own, embeddedConfig(), launch), 0);
  EXPECT_TRUE(own.handedOver.empty());
  EXPECT_EQ(own.calls.front(), "createWindow main");
}

TEST(InviteLinks, RunningWindowOpensHandedOverPlanAndFirstStartOpensItAtOnce) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  Launch launch;
  // The invite stands second, behind an argument that is no link, so the start has to look past
  // arguments it does not know.
  launch.args = {"--unknown", "orlavex://localhost/#/plans/first"};
  launch.singleInstance = true;
  // The callback runs inside run(), after the main window exists and handOverHandler is set. A
  // failed ASSERT leaves only this lambda; the checks after run() still happen.
  shell.whileRunning = [&] {
    ASSERT_EQ(shell.windows.size(), 1u);
    // At the first start the route is part of the window's address, as index.html + # + route, so
    // no openRoute call is needed for it.
    EXPECT_EQ(shell.windows[0].url, "index.html#/plans/first");
    shell.handOverHandler({"orlavex://localhost/#/plans/next%20one"});
    shell.handOverHandler({});                        // a plain second start
    shell.handOverHandler({"https://example.org/"});  // not an invite: only the window comes forward
  };
  EXPECT_EQ(run(shell, embeddedConfig(), launch), 0);
  std::vector<std::string> opened;
  // Only the openRoute calls matter here; window creation and other shell calls are left out.
  // rfind with position 0 tests for a prefix.
  for (const auto& call : shell.calls)
    if (call.rfind("openRoute", 0) == 0) opened.push_back(call);
  // Three handovers give three calls, in order. Only the first carries a route; the empty list and
  // the foreign link both end as a bare "openRoute main".
  EXPECT_EQ(opened, (std::vector<std::string>{"openRoute main /plans/next%20one", "openRoute main", "openRoute main"}));
}

TEST(DatabaseFailure, DialogNamesTheFileBeforeStartUpStops) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  // A folder where the database file belongs: the directory is fine, the file cannot be opened.
  const auto file = dir.path() / embeddedConfig().identifier / database::kFileName;
  std::filesystem::create_directories(file);
  ::testing::internal::CaptureStderr();
  // No config is passed, so the blocked path above is hit only as long as run() falls back to the
  // same identifier as embeddedConfig().
  const int status = run(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Failed to setup app: "), std::string::npos) << err;
  // ASSERT, since the next lines index the first dialog.
  ASSERT_EQ(shell.dialogs.size(), 1u);
  EXPECT_EQ(shell.dialogs[0].first, "Orlavex cannot start");
  EXPECT_NE(shell.dialogs[0].second.find(file.string()), std::string::npos) << shell.dialogs[0].second;
  EXPECT_TRUE(shell.windows.empty());  // closed after the dialog, by the exit
}

TEST(DatabaseFailure, DetailWithoutADataFolderSaysSo) {
  // nullopt means that no data folder could be determined, so there is no file to name. The text
  // then has to say that and still carry the underlying error.
  const std::string detail = setupFailureDetail(std::nullopt, "Failed to get app data directory: no home");
  EXPECT_NE(detail.find("no folder"), std::string::npos);
  EXPECT_NE(detail.find("no home"), std::string::npos);
}

namespace {

// A shipped file with two translations: KJV in Genesis and John, WEB in John.
std::filesystem::path makeShipped(const std::filesystem::path& dir) {
  const auto file = dir / "shipped.db";
  auto db = bibletext::openReadWrite(file);
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used in
  // a function that returns a path.
  EXPECT_TRUE(db);
  auto made = bibletext::runScript(db->get(), R"sql(
CREATE TABLE verses (id INTEGER PRIMARY KEY, book TEXT, book_short TEXT, chapter INTEGER, verse INTEGER,
                     text TEXT, translation TEXT);
INSERT INTO verses (book, book_short, chapter, verse, text, translation) VALUES
  ('Genesis', 'GEN', 1, 1, 'In the beginning God created the heaven and the earth.', 'KJV'),
  ('Genesis', 'GEN', 1, 2, 'And the earth was without form, and void.', 'KJV'),
  ('John', 'JHN', 3, 16, 'For God so loved the world,', 'KJV'),
  ('John', 'JHN', 3, 16, 'For God so loved the world, that he gave his one and only Son,', 'WEB');
)sql");
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return file;
}

// Opens its own connection for each count, so it sees what the fill committed to the file.
// COUNT(*) yields one row even when nothing matches, so an absent translation reads as 0.
std::int64_t countVerses(const std::filesystem::path& localDb, const std::string& translation) {
  auto db = bibletext::openReadWrite(localDb);
  auto stmt = bibletext::prepare(db->get(), "SELECT COUNT(*) FROM verses WHERE translation = ?1");
  bibletext::bindText(stmt->get(), 1, translation);
  sqlite3_step(stmt->get());
  return sqlite3_column_int64(stmt->get(), 0);
}

}  // namespace

TEST(ShippedBibles, FirstStartFillsEveryTranslationWithProgressThenLeavesTheStoreAlone) {
  TempDir dir;
  const auto shipped = makeShipped(dir.path());
  const auto local = dir.path() / "local.db";
  std::vector<database::FillStep> steps;
  // The callback's return value steers the fill: true carries on, false stops it, as the next test
  // uses.
  auto report = database::fillFromShippedBibles(local, shipped, [&](const database::FillStep& step) {
    steps.push_back(step);
    return true;
  });
  ASSERT_TRUE(report) << report.error();
  // Three KJV rows and one WEB row.
  EXPECT_EQ(report->versesAdded, 4u);
  EXPECT_EQ(countVerses(local, "KJV"), 3);
  EXPECT_EQ(countVerses(local, "WEB"), 1);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().done, 0u);
  EXPECT_EQ(steps.back().done, steps.back().total);
  // Two translations times 66 books make 132, although the shipped file has rows for only two
  // books. Books without rows count as steps too.
  EXPECT_EQ(steps.back().total, 2 * 66u);
  // With the checks above this fixes the whole sequence: 0, 1, 2 up to 132, with no step skipped
  // or repeated.
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].done, steps[i - 1].done + 1);

  // The local search index learned the new rows.
  {
    auto db = bibletext::openReadWrite(local);
    auto stmt = bibletext::prepare(db->get(), "SELECT COUNT(*) FROM verses_fts WHERE verses_fts MATCH 'loved'");
    ASSERT_TRUE(stmt);
    ASSERT_EQ(sqlite3_step(stmt->get()), SQLITE_ROW);
    // Both John 3:16 rows, KJV and WEB, contain the word; neither Genesis row does.
    EXPECT_EQ(sqlite3_column_int(stmt->get(), 0), 2);
  }

  // Emptied so that the check below sees only steps of the second run.
  steps.clear();
  report = database::fillFromShippedBibles(local, shipped, [&](const database::FillStep& step) {
    steps.push_back(step);
    return true;
  });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->versesAdded, 0u);
  EXPECT_TRUE(steps.empty());  // nothing to do: no progress shown
}

TEST(ShippedBibles, AFillCutShortCarriesOnAtTheNextStart) {
  TempDir dir;
  const auto shipped = makeShipped(dir.path());
  const auto local = dir.path() / "local.db";
  // Stops after the first book (Genesis of the KJV).
  auto first = database::fillFromShippedBibles(local, shipped,
                                               [](const database::FillStep& step) { return step.done < 1; });
  // Stopping through the callback is not an error: the report is still a success, and what was
  // copied so far stays.
  ASSERT_TRUE(first);
  // The callback says yes at done 0 and no at done 1, so the two Genesis rows are in and John is
  // not.
  EXPECT_EQ(countVerses(local, "KJV"), 2);
  auto second = database::fillFromShippedBibles(local, shipped, [](const database::FillStep&) { return true; });
  ASSERT_TRUE(second);
  // John 3:16 in KJV and in WEB is all that was left. KJV already had rows, so a translation that
  // is merely present must not be taken as complete.
  EXPECT_EQ(second->versesAdded, 2u);
  EXPECT_EQ(countVerses(local, "KJV"), 3);
  EXPECT_EQ(countVerses(local, "WEB"), 1);
}

TEST(ShippedBibles, KeepsStoredRowsAndNamesAMissingFile) {
  TempDir dir;
  const auto shipped = makeShipped(dir.path());
  const auto local = dir.path() / "local.db";
  {
    // openAndPrepare creates the verses table in the new store; the insert below needs it.
    auto db = database::openAndPrepare(local);
    ASSERT_TRUE(db);
    // Same book, chapter, verse and translation as a shipped row but with other text, so a fill
    // that overwrote rows would show.
    ASSERT_TRUE(bibletext::runScript(db->get(), "INSERT INTO verses (book, book_short, chapter, verse, text, translation) "
                                               "VALUES ('John', 'JHN', 3, 16, 'my own text', 'WEB');"));
  }
  ASSERT_TRUE(database::fillFromShippedBibles(local, shipped, [](const database::FillStep&) { return true; }));
  auto db = bibletext::openReadWrite(local);
  auto stmt = bibletext::prepare(db->get(), "SELECT text FROM verses WHERE translation = 'WEB'");
  ASSERT_EQ(sqlite3_step(stmt->get()), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)), "my own text");
  // The row stored beforehand does not keep the other translation from being filled.
  EXPECT_EQ(countVerses(local, "KJV"), 3);

  auto missing = database::fillFromShippedBibles(local, dir.path() / "nowhere.db", [](const database::FillStep&) { return true; });
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nowhere.db"), std::string::npos);
}

// The copy at start-up is seconds of CPU that nobody waits for: it runs
// below the priority of the threads that draw the window.
TEST(ShippedBibles, TheCopyAtStartUpYieldsTheCpu) {
  // Records the priority of whichever thread reports progress. showProgress and the waiting
  // callback run on different threads, so copyNice is touched only under the mutex while the
  // program runs.
  struct ProgressShell : FakeShell {
    std::mutex mutex;
    std::condition_variable seen;
    std::optional<int> copyNice;
    void showProgress(const std::string&, double) override {
      std::lock_guard lock(mutex);
      if (!copyNice) {
        errno = 0;
        // On Linux the nice value belongs to a thread, so the thread id gives the priority of the
        // calling thread, not of the whole process. Only the first report is kept.
        copyNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      }
      seen.notify_all();
    }
  };
  TempDir dir;
  ProgressShell shell;
  shell.dataHome = dir.path();
  Launch launch;
  launch.shippedBibles = makeShipped(dir.path());
  errno = 0;
  const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  shell.whileRunning = [&] {
    std::unique_lock lock(shell.mutex);
    // Keeps the program running until the copy has reported once. The predicate also covers a
    // report that came before the wait began. After ten seconds it gives up, and the ASSERT after
    // run() reports the failure.
    shell.seen.wait_for(lock, std::chrono::seconds(10), [&] { return shell.copyNice.has_value(); });
  };
  EXPECT_EQ(run(shell, embeddedConfig(), launch), 0);
  ASSERT_TRUE(shell.copyNice) << "the copy showed no progress";
  // A higher nice value means a lower priority.
  EXPECT_GE(*shell.copyNice, 10);
  // Matters when the tests themselves run niced: started at 15, a copy at 10 would pass the check
  // above and still outrank the window's thread.
  EXPECT_GE(*shell.copyNice, mainNice);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), mainNice) << "the window's thread keeps its priority";
}
