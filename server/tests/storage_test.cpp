// The storage layer's own promises on PostgreSQL: statement text written for
// SQLite reaches it intact, passwords stay out of logs, and a connection the
// database server cut is replaced without turning a broken transaction into
// half of one committed.
#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include <filesystem>

#include "storage.hpp"
#include "storage_postgres.hpp"
#include "support.hpp"

namespace orlavex::server {
namespace {

TEST(PostgresStatements, PlaceholdersAreRenumberedOutsideQuotesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1 WHERE a = ?1 AND b = ?12", "SELECT 1 WHERE a = $1 AND b = $12"},
      {"SELECT 1 WHERE a = ? AND b = ?", "SELECT 1 WHERE a = $1 AND b = $2"},
      {"SELECT 1 WHERE a = ?2 OR c = ?", "SELECT 1 WHERE a = $2 OR c = $3"},  // bare ones continue after numbered
      {"SELECT '?1', \"odd?\" FROM t WHERE x = ?1", "SELECT '?1', \"odd?\" FROM t WHERE x = $1"},
      {"SELECT 'it''s ?' WHERE x LIKE ? ESCAPE '\\'", "SELECT 'it''s ?' WHERE x LIKE $1 ESCAPE '\\'"},
  };
  for (const auto& [sqlite, postgres] : cases) EXPECT_EQ(postgresPlaceholders(sqlite), postgres) << sqlite;
}

TEST(PostgresStatements, LoggedUrlsHideThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://app:s3cret@db.example:5432/church", "postgresql://app:***@db.example:5432/church"},
      {"postgresql://app@db.example/church", "postgresql://app@db.example/church"},
      {"postgresql://db.example/church?user=app&password=s3cret&sslmode=require",
       "postgresql://db.example/church?user=app&password=***&sslmode=require"},
      {"postgres://a:p%40ss@h/d", "postgres://a:***@h/d"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redactedUrl(url), shown);
}

// A fresh database of the private server, with the statement that cuts the writer's connection.
struct PostgresRecovery : ::testing::Test {
  std::unique_ptr<test::TestServer> server;
  void SetUp() override {
    if (test::testPostgresUrl().empty()) GTEST_SKIP() << "needs ORLAVEX_TEST_POSTGRES_URL";
    server = std::make_unique<test::TestServer>();
  }
  // Ends the given backend from another connection, as a server restart does.
  void cut(std::int64_t pid) {
    pqxx::connection admin(server->postgresUrl());
    pqxx::nontransaction(admin).exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
  }
  std::int64_t churches(Database& db) { return queryInteger(db, "SELECT COUNT(*) FROM churches"); }
};

TEST_F(PostgresRecovery, ATransactionWhoseConnectionWasCutCommitsNothingAndTheNextRequestWorks) {
  auto& db = server->db();
  {
    Transaction tx(db);
    db.prepare("INSERT INTO churches (id, name, created_at) VALUES (?1, ?2, ?3)").bindAll("c1", "First", "t").run();
    cut(queryInteger(db, "SELECT pg_backend_pid()"));
    try {
      db.prepare("INSERT INTO churches (id, name, created_at) VALUES (?1, ?2, ?3)").bindAll("c2", "Second", "t").run();
      ADD_FAILURE() << "a statement on the cut connection ran";
    } catch (const StorageError& e) {
      EXPECT_TRUE(e.unavailable) << e.what();
    }
    // Not even on a new connection: the rest of a lost transaction must not run alone.
    EXPECT_THROW(db.prepare("INSERT INTO churches (id, name, created_at) VALUES ('c3', 'Third', 't')").run(),
                 StorageError);
    try {
      tx.commit();
      ADD_FAILURE() << "a lost transaction was reported committed";
    } catch (const StorageError& e) {
      EXPECT_TRUE(e.unavailable) << e.what();
    }
  }
  EXPECT_EQ(churches(db), 0);  // reconnected; none of the three rows is there
  // A write after it is kept.
  db.prepare("INSERT INTO churches (id, name, created_at) VALUES (?1, ?2, ?3)").bindAll("c4", "Fourth", "t").run();
  EXPECT_EQ(churches(db), 1);
}

TEST_F(PostgresRecovery, AReadOnACutConnectionIsSentAgainAndAWriteIsRefusedAsUnavailable) {
  auto& db = server->db();
  cut(queryInteger(db, "SELECT pg_backend_pid()"));
  EXPECT_EQ(churches(db), 0);  // answered on a new connection
  cut(queryInteger(db, "SELECT pg_backend_pid()"));
  try {
    db.prepare("INSERT INTO churches (id, name, created_at) VALUES ('c1', 'First', 't')").run();
    ADD_FAILURE() << "a write was sent again on a new connection";
  } catch (const StorageError& e) {
    EXPECT_TRUE(e.unavailable) << e.what();
  }
  // Over HTTP a request's first read reconnects, so the write after it is served as usual.
  const auto account = server->registerUser("Ann Lee", "ann@example.org");
  cut(queryInteger(db, "SELECT pg_backend_pid()"));
  EXPECT_EQ(server->post("/api/notes", account.accessToken,
                         {{"verseRef", "JHN.3.16"}, {"content", "x"}, {"tags", nlohmann::json::array()}})
                .status,
            201);
}

TEST_F(PostgresRecovery, UniqueAddressesIgnoreAsciiCaseAsTheSqliteFileDoes) {
  auto& db = server->db();
  const auto insert = [&](const char* id, const char* email) {
    db.prepare(
          "INSERT INTO users (id, email, display_name, password_hash, role, created_at) VALUES (?1, ?2, 'x', 'x', "
          "'Member', 't')")
        .bindAll(id, email)
        .run();
  };
  insert("u1", "Ann@Example.org");
  try {
    insert("u2", "ann@EXAMPLE.ORG");
    ADD_FAILURE() << "the same address in other case was stored twice";
  } catch (const StorageError& e) {
    EXPECT_TRUE(e.isConstraint()) << e.what();
  }
  insert("u3", "\xc3\x89ve@example.org");  // É: only ASCII letters fold, as with SQLite's NOCASE
  insert("u4", "\xc3\xa9ve@example.org");  // é
  EXPECT_EQ(findUserByEmail(db, "ANN@example.org")->id, "u1");
}

// Statements kept on a SQLite connection for reuse must carry nothing from
// one use into the next: no bindings, no open read pinning an old snapshot,
// no stale column list after the schema changed; and a text that is running
// may run again inside its own loop.
struct KeptStatements : ::testing::Test {
  std::string dir;
  std::unique_ptr<Database> db;
  void SetUp() override {
    char tmpl[] = "/tmp/orlavex-kept-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    db = std::make_unique<Database>(dir + "/server.db");
    db->exec("CREATE TABLE t (a INTEGER)");
  }
  void TearDown() override {
    db.reset();
    std::filesystem::remove_all(dir);
  }
  void insert(int a) { db->prepare("INSERT INTO t (a) VALUES (?1)").bindAll(a).run(); }
};

TEST_F(KeptStatements, ReuseForgetsBindingsAndOneTextRunsInsideItsOwnLoop) {
  {
    auto st = db->prepare("SELECT ?1");
    st.bind(1, 7);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), 7);
  }
  {
    auto st = db->prepare("SELECT ?1");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.isNull(0));
  }
  // Both uses ran one statement, kept on the connection and idle now.
  std::vector<sqlite3_stmt*> kept;
  for (auto* st = sqlite3_next_stmt(db->handle(), nullptr); st; st = sqlite3_next_stmt(db->handle(), st))
    if (std::string_view(sqlite3_sql(st)) == "SELECT ?1") kept.push_back(st);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(sqlite3_stmt_status(kept[0], SQLITE_STMTSTATUS_RUN, 0), 2);
  EXPECT_FALSE(sqlite3_stmt_busy(kept[0]));
  for (int a = 1; a <= 3; ++a) insert(a);
  int pairs = 0;
  auto outer = db->prepare("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
  outer.bind(1, 1);
  while (outer.step()) {
    auto inner = db->prepare("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
    inner.bind(1, outer.integer(0));
    while (inner.step()) ++pairs;
  }
  EXPECT_EQ(pairs, 3 + 2 + 1);
}

TEST_F(KeptStatements, ABorrowedReaderSeesEveryCommitAndSchemaChange) {
  for (int i = 0; i < 3; ++i) {
    {
      ReadScope readers{db.get()};
      EXPECT_EQ(queryInteger(*db, "SELECT COUNT(*) FROM t"), i);
      auto first = db->prepare("SELECT * FROM t ORDER BY a LIMIT 1");  // left mid-read on purpose
      first.step();
    }
    insert(i);
  }
  db->exec("ALTER TABLE t ADD COLUMN b TEXT NOT NULL DEFAULT 'added'");
  ReadScope readers{db.get()};
  auto st = db->prepare("SELECT * FROM t ORDER BY a LIMIT 1");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(1), "added");
}

}  // namespace
}  // namespace orlavex::server
