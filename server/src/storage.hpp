// The server's databases behind one small statement API the stores use:
// either SQLite files (its own file and, optionally, a separate Bible file)
// or, for the records of several server processes, a PostgreSQL server
// (storage_postgres.*; the Bible texts always stay in SQLite). Each has one
// writing connection used only from the application strand, so it needs no
// lock of its own, and a small pool of read-only connections that requests
// which only read borrow on their own threads (SQLite's WAL lets them read
// while the strand writes). The SQLite side is built on the helpers the host
// and the importer share; a failure either side reports becomes a
// StorageError here, because the server's handlers answer errors by exception.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bibletext/sqlite.h"

namespace orlavex::server {

struct StorageError : std::runtime_error {
  int code;  // SQLite's result code; a PostgreSQL failure is given the nearest one
  // The database could not be reached (a PostgreSQL server restarting or gone):
  // the request may be tried again, unlike a failure of the statement itself.
  bool unavailable = false;
  StorageError(int code, const std::string& what, bool unavailable = false)
      : std::runtime_error(what), code(code), unavailable(unavailable) {}
  bool isConstraint() const { return (code & 0xff) == SQLITE_CONSTRAINT; }
};

class PgConnection;
class PgQuery;
class PgStore;

// One SQLite connection and the statements prepared on it, kept for reuse:
// preparing is a good part of what a short query costs. A connection is used
// by one thread at a time (the strand, or the request that borrowed it), and
// so are its statements, which are finalised before it closes.
class SqliteConnection {
 public:
  explicit SqliteConnection(bibletext::Connection conn) : conn_(std::move(conn)), statements_(conn_.get()) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  sqlite3* get() const { return conn_.get(); }
  bibletext::StatementCache& statements() { return statements_; }

 private:
  bibletext::Connection conn_;  // declared first, so it closes after the statements are finalised
  bibletext::StatementCache statements_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // A statement kept on the connection, handed back to it when this ends.
  Statement(SqliteConnection& conn, std::string_view sql);
  Statement(PgConnection& conn, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bindNull(int index);

  // Binds every argument in order, starting at ?1.
  template <typename... Args>
  Statement& bindAll(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run();   // steps to completion
  std::string text(int col) const;
  // The column's text without a copy, valid until the next step().
  std::string_view textView(int col) const;
  std::optional<std::string> optionalText(int col) const;
  std::int64_t integer(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_ = nullptr;
  bibletext::CachedStatement held_;  // given back to its connection's cache, or finalised when not kept
  sqlite3_stmt* stmt_ = nullptr;     // held_.get()
  std::unique_ptr<PgQuery> pg_;      // set instead of the three above on PostgreSQL
};

class Database {
 public:
  // Opens (creating when missing) the server's own file and runs the schema
  // script, or, for a postgresql:// URL, connects to that database and brings
  // its schema up to date.
  explicit Database(const std::string& location);
  ~Database();
  // Opens a Bible database that the importer fills (possibly while the
  // server runs), creating the file and an empty verses table when missing.
  // The connection is read-only after that.
  static std::unique_ptr<Database> openVerses(const std::string& path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool isPostgres() const { return pg_ != nullptr; }
  // The statement text for this database's dialect, where the two must differ.
  std::string_view dialect(std::string_view sqlite, std::string_view postgres) const {
    return pg_ ? postgres : sqlite;
  }
  // Where the records are, fit for logs (a URL's password is hidden).
  std::string describe() const;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  std::int64_t changes();
  // The calling thread's borrowed reader while a ReadScope holds one for this
  // database, else the writing connection. SQLite only.
  sqlite3* handle();
  // The kept statements of that same connection.
  bibletext::StatementCache& statements();

 private:
  friend class ReadScope;
  friend class Transaction;
  PgConnection& pgConnection();
  SqliteConnection& connection();
  Database(const std::string& path, bool readOnly);
  std::unique_ptr<SqliteConnection> openReader();
  void giveBack(std::unique_ptr<SqliteConnection> reader);

  std::unique_ptr<SqliteConnection> db_;
  std::string path_;
  bool versesFile_ = false;  // readers get the word-search cache settings too
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
  std::unique_ptr<PgStore> pg_;
};

// While alive, every statement the calling thread prepares on the given
// databases runs on a read-only connection of their pools, so a request that
// only reads runs beside the application strand instead of on it. A write
// attempted inside fails (the connection is query-only) rather than racing the
// strand's writes.
class ReadScope {
 public:
  explicit ReadScope(std::initializer_list<Database*> databases);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  void release();
  std::vector<std::pair<Database*, std::unique_ptr<SqliteConnection>>> held_;
  std::vector<std::pair<Database*, std::unique_ptr<PgConnection>>> heldPg_;
};

bool hasColumn(Database& db, const std::string& table, const std::string& column);

// The first column of the query's first row as an integer, such as a COUNT(*).
template <typename... Args>
std::int64_t queryInteger(Database& db, std::string_view sql, const Args&... args) {
  auto st = db.prepare(sql);
  st.bindAll(args...);
  st.step();
  return st.integer(0);
}

// A list of texts stored as a JSON array (tags); anything else in the column reads as empty.
std::vector<std::string> storedTextList(const std::string& json);

// Commits on commit(); rolls back when left without it (an exception on the way).
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  std::optional<bibletext::Transaction> tx_;  // SQLite
  PgConnection* pg_ = nullptr;                // PostgreSQL, until committed or rolled back
};

}  // namespace orlavex::server
