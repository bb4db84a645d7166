// The server's SQLite databases: its own file and, optionally, a separate
// Bible file. Each has one writing connection used only from the application
// strand, so it needs no lock of its own, and a small pool of read-only
// connections that requests which only read borrow on their own threads (WAL
// lets them read while the strand writes). Built on the SQLite helpers the host and the
// importer share; a failure they report becomes a StorageError here, because
// the server's handlers answer errors by exception.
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
  int code;
  StorageError(int code, const std::string& what) : std::runtime_error(what), code(code) {}
  bool isConstraint() const { return (code & 0xff) == SQLITE_CONSTRAINT; }
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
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
  std::optional<std::string> optionalText(int col) const;
  std::int64_t integer(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_;
  bibletext::Statement stmt_;
};

class Database {
 public:
  // Opens (creating when missing) the server's own file and runs the schema script.
  explicit Database(const std::string& path);
  // Opens a Bible database that the importer fills (possibly while the
  // server runs), creating the file and an empty verses table when missing.
  // The connection is read-only after that.
  static std::unique_ptr<Database> openVerses(const std::string& path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(handle(), sql); }
  std::int64_t changes() { return sqlite3_changes(handle()); }
  // The calling thread's borrowed reader while a ReadScope holds one for this
  // database, else the writing connection.
  sqlite3* handle();

 private:
  friend class ReadScope;
  Database(const std::string& path, bool readOnly);
  bibletext::Connection openReader();
  void giveBack(bibletext::Connection reader);

  bibletext::Connection db_;
  std::string path_;
  bool versesFile_ = false;  // readers get the word-search cache settings too
  std::mutex readersMutex_;
  std::vector<bibletext::Connection> idleReaders_;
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
  std::vector<std::pair<Database*, bibletext::Connection>> held_;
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
  void commit();

 private:
  Database& db_;
  bibletext::Transaction tx_;
};

}  // namespace orlavex::server
