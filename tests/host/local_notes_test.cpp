/*
 * Runs the local note commands against an SQLite database in a temporary folder, opened anew for
 * each test. Notes are written, listed, loaded and deleted through the commands, while the fixture
 * reads and changes timestamps by direct SQL on the same connection. The last tests bring about
 * two failures, an exception inside the lock and a second connection holding the database, and
 * check which error the commands return.
 */
#include <gtest/gtest.h>

#include "commands/notes/local_notes.h"
#include "fake_shell.h"

using namespace orlavex;

namespace {

class LocalNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connection = database::openInDataDir(dir.path());
    ASSERT_TRUE(connection) << connection.error();
    db = std::make_unique<database::DbState>(std::move(*connection));
  }

  // Reads one text column of a note past the commands. The column name is joined into the SQL
  // because SQLite binds values only, not names; a missing row becomes an error.
  std::string column(const std::string& id, const char* name) {
    return *db->with<std::string>([&](sqlite3* conn) -> Result<std::string> {
      auto stmt = bibletext::prepare(conn, (std::string("SELECT ") + name + " FROM local_notes WHERE id = ?1").c_str());
      bibletext::bindText(stmt->get(), 1, id);
      if (sqlite3_step(stmt->get()) != SQLITE_ROW) return fail("no row");
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
    });
  }

  // Moves a note's timestamps into the past, instead of sleeping across seconds.
  void age(const std::string& id, const char* when) {
    // ?2 is used twice, so one bound value sets both times. Going through with() takes the same
    // lock and connection as the commands.
    db->with<Unit>([&](sqlite3* conn) -> Status {
      auto stmt = bibletext::prepare(conn, "UPDATE local_notes SET created_at = ?2, updated_at = ?2 WHERE id = ?1");
      bibletext::bindText(stmt->get(), 1, id);
      bibletext::bindText(stmt->get(), 2, when);
      sqlite3_step(stmt->get());
      return okStatus();
    });
  }

  // Declared before db: members are destroyed in reverse order, so the connection goes before its
  // folder.
  test_support::TempDir dir;
  std::unique_ptr<database::DbState> db;
};

}  // namespace

TEST_F(LocalNotesTest, SavingAgainReplacesContentKeepsCreatedAndRefreshesUpdated) {
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "first"));
  age("a", "2020-01-01 10:00:00");
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "second"));

  EXPECT_EQ(notes::loadLocalNote(*db, "a")->value(), "second");
  EXPECT_EQ(column("a", "created_at"), "2020-01-01 10:00:00");
  // Text comparison is enough, since this fixed-width form, largest unit first, sorts as time
  // does.
  EXPECT_GT(column("a", "updated_at"), "2020-01-01 10:00:00");
  EXPECT_EQ(notes::listLocalNotes(*db)->size(), 1u);

  // Saving the same content again still refreshes the time.
  age("a", "2020-01-01 10:00:00");
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "second"));
  EXPECT_GT(column("a", "updated_at"), "2020-01-01 10:00:00");
}

TEST_F(LocalNotesTest, ListIsMostRecentlyUpdatedFirst) {
  EXPECT_TRUE(notes::listLocalNotes(*db)->empty());
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "1"));
  age("a", "2020-01-01 10:00:00");
  ASSERT_TRUE(notes::saveLocalNote(*db, "b", "2"));
  // Five seconds apart, so the order cannot hang on a tie within one second.
  age("b", "2020-01-01 10:00:05");
  EXPECT_EQ(*notes::listLocalNotes(*db), (std::vector<std::string>{"b", "a"}));
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "1 again"));
  EXPECT_EQ(*notes::listLocalNotes(*db), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LocalNotesTest, OpaqueIdsAndExactContent) {
  // The zero byte in the middle shows that content is stored and read by length; handling it as a
  // C string would lose "tail".
  const std::string content = std::string("line 1\n\xE2\x9C\x9D ", 9) + std::string(1, '\0') + "tail";
  // The empty string is an id like others, not a sign for a missing one.
  ASSERT_TRUE(notes::saveLocalNote(*db, "", content));
  EXPECT_EQ(notes::loadLocalNote(*db, "")->value(), content);
  ASSERT_TRUE(notes::saveLocalNote(*db, "empty", ""));
  auto empty = notes::loadLocalNote(*db, "empty");
  ASSERT_TRUE(empty->has_value());  // empty content is "", not null
  EXPECT_EQ(empty->value(), "");
}

TEST_F(LocalNotesTest, DeleteOfAbsentIdIsNotAnErrorAndLoadAfterDeleteIsNull) {
  ASSERT_TRUE(notes::saveLocalNote(*db, "keep", "x"));
  EXPECT_TRUE(notes::deleteLocalNote(*db, "never-stored"));
  EXPECT_EQ(notes::listLocalNotes(*db)->size(), 1u);
  EXPECT_TRUE(notes::deleteLocalNote(*db, "keep"));
  EXPECT_FALSE(notes::loadLocalNote(*db, "keep")->has_value());
}

TEST_F(LocalNotesTest, PoisonedLockRefusesEveryCommand) {
  // The exception passes through with() to the caller and leaves the lock poisoned, so later
  // commands are refused before they reach the database.
  EXPECT_THROW(db->with<Unit>([](sqlite3*) -> Status { throw std::runtime_error("boom"); }), std::runtime_error);
  auto saved = notes::saveLocalNote(*db, "a", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(notes::listLocalNotes(*db).error(), "poisoned lock: another task failed inside");
}

TEST_F(LocalNotesTest, LockedDatabaseFailsWithTheLibraryMessageAndChangesNothing) {
  ASSERT_TRUE(notes::saveLocalNote(*db, "a", "before"));
  sqlite3* other = nullptr;
  // A second connection to the same file, outside DbState and its lock, stands in for another
  // process.
  ASSERT_EQ(sqlite3_open((dir.path() / "orlavex_local.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The timeout belongs to a connection, so it has to be set on the one the commands use.
  db->with<Unit>([](sqlite3* conn) -> Status {
    sqlite3_busy_timeout(conn, 50);  // keep the test short; the host waits 5000 ms
    return okStatus();
  });
  auto saved = notes::saveLocalNote(*db, "a", "after");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "database is locked");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Read after the other connection has let go, to show that the refused save left the old
  // content.
  EXPECT_EQ(notes::loadLocalNote(*db, "a")->value(), "before");
}
