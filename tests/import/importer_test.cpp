// The built orlavex-import program on the Bible modules Debian installs
// (sword-text-kjv, sword-text-web).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/verses/verses.h"
#include "database/database.h"

using namespace orlavex;
namespace fs = std::filesystem;

namespace {

struct ProcessRun {
  // Stays -1 when the shell did not exit normally, a value no real exit code can take, since those
  // run from 0 to 255.
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes exact, so a whole database file can be compared before and after a
// run. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in a null; a
    // string literal would not do.
    std::string pattern = (fs::temp_directory_path() / "orlavex-import-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs the importer with standard output and error captured (so not a terminal).
ProcessRun runImporter(const std::vector<std::string>& args, const fs::path& scratch) {
  // ORLAVEX_IMPORT_BINARY has to be a string literal, since it is joined to its quotes at compile
  // time. The single quotes keep spaces in paths and arguments from splitting them, so an argument
  // must not hold a single quote itself.
  std::string command = "'" ORLAVEX_IMPORT_BINARY "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  // Each run in the same scratch folder overwrites these two files, so their text is read into the
  // result before returning.
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  ProcessRun run;
  // std::system answers a wait status, not the exit code, so the code has to be unpacked before it
  // can be compared with 0, 1 or 2.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

// A few figures of the stored verses, to tell whether anything changed.
struct Snapshot {
  // sequence is the table's autoincrement counter: it shows an insert even when the row is gone
  // again. textBytes adds up SQLite's LENGTH, which counts characters for text values.
  long long rows = -1, maxId = -1, sequence = -1, textBytes = -1;
  bool operator==(const Snapshot&) const = default;
};

// Opens the file read-only, so taking a snapshot can neither create nor change it. When opening or
// the query fails, all four figures stay -1; on an empty table the NULL results read as 0.
Snapshot snapshot(const fs::path& file) {
  sqlite3* db = nullptr;
  Snapshot s;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT COUNT(*), MAX(id), (SELECT seq FROM sqlite_sequence WHERE name = 'verses'), SUM(LENGTH(text)) "
        "FROM verses";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      s = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2),
           sqlite3_column_int64(stmt, 3)};
    // Finalizing a null statement does nothing, so this is fine after a failed prepare as well.
    sqlite3_finalize(stmt);
  }
  // SQLite usually hands out a handle even when opening fails, so the close stands outside the
  // success branch.
  sqlite3_close(db);
  return s;
}

// Answers the first column of the first row as an integer, or -1 when the file, the query or the
// row is not there. No count can be -1, so a failed query cannot pass for one.
long long scalar(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  long long value = -1;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Reads through the program's own getVerse instead of raw SQL, so the tests see what a reader of
// the store gets. A failed read and an absent verse both come back as nullopt.
std::optional<verses::VerseRecord> verse(const fs::path& file, const std::string& book, std::uint32_t chapter,
                                         std::uint32_t number, const std::string& translation) {
  auto connection = database::openAndPrepare(file);
  if (!connection) return std::nullopt;
  database::DbState db(std::move(*connection));
  auto found = verses::getVerse(db, book, chapter, number, translation);
  return found ? *found : std::nullopt;
}

// Unlike verse(), this keeps the error, so that a failing test can print it.
Result<std::vector<verses::BookEntry>> bookList(const fs::path& file) {
  auto connection = database::openAndPrepare(file);
  if (!connection) return fail(connection.error());
  database::DbState db(std::move(*connection));
  return verses::getBookList(db);
}

// One database filled once with KJV (and WEB after it) for the whole suite:
// a full import takes seconds.
class ImporterTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. Only KJV goes into db; tests that change rows work on
  // copies, so the figures the other tests expect hold in whatever order they run.
  static void SetUpTestSuite() {
    dir = new TempDir();
    db = dir->path() / "orlavex_local.db";
    firstRun = new ProcessRun(runImporter({"--db", db.string(), "--module", "KJV", "--translation", "KJV"}, dir->path()));
  }
  static void TearDownTestSuite() {
    delete firstRun;
    delete dir;
  }

  // These are static because gtest makes a new fixture object for each test, while the database
  // and the first run's result must outlive them all.
  static TempDir* dir;
  static fs::path db;
  static ProcessRun* firstRun;
};

TempDir* ImporterTest::dir = nullptr;
fs::path ImporterTest::db;
ProcessRun* ImporterTest::firstRun = nullptr;

}  // namespace

TEST_F(ImporterTest, KjvGivesTheWholeBibleInCanonicalOrder) {
  // ASSERT ends only the current test, so every test of this fixture repeats this check and shows
  // the importer's own error text if the shared import failed.
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  // Not a terminal: no progress bar, one summary line.
  EXPECT_EQ(firstRun->out,
            "Imported KJV from engKJV2006eb into " + db.string() +
                ": 66 books, 1189 chapters, 31102 verses (31102 added, 0 updated, 0 unchanged).\n");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM verses WHERE translation = 'KJV'"), 31102);
  EXPECT_EQ(scalar(db, "SELECT COUNT(DISTINCT book_short) FROM verses"), 66);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM (SELECT DISTINCT book_short, chapter FROM verses)"), 1189);
  // Counts verses with traces of incomplete clean-up: empty text, a leftover tag, a double space,
  // or a space at either end.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM verses WHERE text = '' OR text LIKE '%<%' OR text LIKE '%  %' "
                       "OR text LIKE ' %' OR text LIKE '% '"),
            0);

  auto john316 = verse(db, "JHN", 3, 16, "KJV");
  ASSERT_TRUE(john316);
  EXPECT_EQ(john316->book, "John");
  // rfind with position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(john316->text.rfind("For God so loved the world", 0), 0u) << john316->text;
  EXPECT_EQ(verse(db, "GEN", 1, 1, "KJV")->text, "In the beginning God created the heaven and the earth.");
  // Strong's numbers and other markup are gone; the divine name stays as printed.
  EXPECT_EQ(verse(db, "PSA", 23, 1, "KJV")->text, "The LORD is my shepherd; I shall not want.");

  // The book list over the imported rows is the built-in list: same codes,
  // names, chapter counts and canonical order.
  auto books = bookList(db);
  ASSERT_TRUE(books) << books.error();
  EXPECT_EQ(*books, verses::builtInBookList());
}

TEST_F(ImporterTest, ASecondRunAddsNothing) {
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  const Snapshot before = snapshot(db);
  // Uses the full module name where the first run used the abbreviation: both must lead to the
  // same module and the same rows.
  auto again = runImporter({"--db", db.string(), "--module", "engKJV2006eb", "--translation", "KJV"}, dir->path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("(0 added, 0 updated, 31102 unchanged)"), std::string::npos) << again.out;
  EXPECT_EQ(snapshot(db), before);  // no row, no row id, no text changed

  auto skipped = runImporter({"--db", db.string(), "--module", "KJV", "--translation", "KJV", "--skip-complete"},
                             dir->path());
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("already complete"), std::string::npos) << skipped.out;
  EXPECT_EQ(snapshot(db), before);
}

TEST_F(ImporterTest, AChangedOrMissingVerseIsRepairedInPlace) {
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  const fs::path copy = dir->path() / "repair.db";
  fs::copy_file(db, copy);
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &conn), SQLITE_OK);
  // The row id is noted before the damage, so the check after the repair can tell an update in
  // place from a delete and a new insert.
  const long long john316Id = scalar(copy, "SELECT id FROM verses WHERE book_short = 'JHN' AND chapter = 3 AND verse = 16");
  ASSERT_EQ(sqlite3_exec(conn,
                         "UPDATE verses SET text = 'changed' WHERE book_short = 'JHN' AND chapter = 3 AND verse = 16;"
                         "DELETE FROM verses WHERE book_short = 'REV' AND chapter = 22 AND verse = 21;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(conn);

  // The deleted verse is what makes --skip-complete go on, because that check looks only at which
  // verses are stored, not at their text. The full import that follows then finds the changed
  // verse too: 31102 - 1 added - 1 updated leaves 31100 unchanged.
  auto skipped = runImporter({"--db", copy.string(), "--module", "KJV", "--translation", "KJV", "--skip-complete"},
                             dir->path());
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("(1 added, 1 updated, 31100 unchanged)"), std::string::npos) << skipped.out;
  EXPECT_EQ(scalar(copy, "SELECT id FROM verses WHERE book_short = 'JHN' AND chapter = 3 AND verse = 16"), john316Id);
  EXPECT_EQ(verse(copy, "JHN", 3, 16, "KJV")->text.rfind("For God so loved the world", 0), 0u);
  EXPECT_TRUE(verse(copy, "REV", 22, 21, "KJV").has_value());
}

TEST_F(ImporterTest, WebBesideKjvKeepsToTheSixtySixBooks) {
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  // WEB goes into a copy because ALockedDatabaseIsLeftAlone expects no WEB rows in db.
  const fs::path both = dir->path() / "both.db";
  fs::copy_file(db, both);
  auto web = runImporter({"--db", both.string(), "--module", "WEB", "--translation", "WEB"}, dir->path());
  ASSERT_EQ(web.status, 0) << web.err;
  EXPECT_NE(web.out.find(": 66 books, 1189 chapters, "), std::string::npos) << web.out;
  // The module also holds the deuterocanon: none of it is stored.
  EXPECT_EQ(scalar(both, "SELECT COUNT(DISTINCT book_short) FROM verses WHERE translation = 'WEB'"), 66);
  EXPECT_EQ(scalar(both, "SELECT COUNT(*) FROM verses WHERE translation = 'WEB' AND text = ''"), 0);
  // Its footnotes sit between words with no space around them.
  EXPECT_EQ(verse(both, "GEN", 1, 1, "WEB")->text, "In the beginning, God created the heavens and the earth.");
  EXPECT_NE(verse(both, "JHN", 3, 16, "WEB")->text.find("his only born Son, that whoever"), std::string::npos);
  // A verse the translation leaves out is absent, not empty.
  EXPECT_FALSE(verse(both, "ACT", 8, 37, "WEB").has_value());
  // With two translations stored, each book must still appear once, in the built-in order.
  auto books = bookList(both);
  ASSERT_TRUE(books) << books.error();
  EXPECT_EQ(*books, verses::builtInBookList());
}

TEST_F(ImporterTest, BadInputFailsClearlyAndLeavesTheDatabaseAsItWas) {
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  // Comparing the whole file is stricter than the snapshot: it also shows a write that leaves the
  // verses as they were.
  const std::string bytesBefore = readFile(db);
  const Snapshot before = snapshot(db);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first four cases stop before the database is opened; the last two get as far as opening it
  // and fail on the path.
  const std::vector<Case> cases = {
      {{"--db", db.string(), "--module", "NoSuchBible", "--translation", "KJV"},
       "no installed Bible module is named \"NoSuchBible\""},
      {{"--db", db.string(), "--module", "KJV", "--translation", "kjv"}, "translation codes are upper case"},
      {{"--db", db.string(), "--module", "KJV"}, "--translation CODE is required"},
      {{"--db", db.string(), "--module", "KJV", "--translation", "KJV", "--frobnicate"}, "unknown argument"},
      {{"--db", (dir->path() / "no-such-folder" / "x.db").string(), "--module", "KJV", "--translation", "KJV"},
       "does not exist"},
      {{"--db", dir->path().string(), "--module", "KJV", "--translation", "KJV"}, "it is a folder"},
  };
  for (const auto& c : cases) {
    auto run = runImporter(c.args, dir->path());
    EXPECT_NE(run.status, 0) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.message;
  }
  // A missing parent folder must be reported, not created.
  EXPECT_FALSE(fs::exists(dir->path() / "no-such-folder"));
  EXPECT_EQ(readFile(db), bytesBefore);
  EXPECT_EQ(snapshot(db), before);
}

TEST_F(ImporterTest, ALockedDatabaseIsLeftAlone) {
  ASSERT_EQ(firstRun->status, 0) << firstRun->err;
  const Snapshot before = snapshot(db);
  // Another program (as the app does while saving) holds the write lock for
  // longer than the importer waits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once, while a plain BEGIN would wait for the first statement and
  // leave the importer free to write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto run = runImporter({"--db", db.string(), "--module", "WEB", "--translation", "WEB"}, dir->path());
  // The lock is given up before the checks, since snapshot and scalar open the file themselves and
  // could be blocked by it.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("database is locked"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
  EXPECT_EQ(snapshot(db), before);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM verses WHERE translation = 'WEB'"), 0);
}

// Needs no fixture: --list and --help are answered before any database is asked for.
TEST(ImporterCli, ListShowsTheInstalledBibles) {
  TempDir dir;
  auto run = runImporter({"--list"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Columns are padded to the longest name plus two spaces. Both module names have 12 characters,
  // so exactly two spaces follow as long as no longer name is installed.
  EXPECT_NE(run.out.find("engKJV2006eb  KJV"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("engWEB2015eb  WEB"), std::string::npos) << run.out;
  auto help = runImporter({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--db FILE --module NAME --translation CODE"), std::string::npos);
}
