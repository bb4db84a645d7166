#pragma once
// SQLite statement and transaction helpers shared by the host, the importer
// and the server's Bible text code: owned handles that finalise themselves,
// and failures as the library's own message in a Result.
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bibletext/result.h"

namespace orlavex::bibletext {

// Finalises the statements the connection's cache holds (see prepareCached), then closes it.
void closeConnection(sqlite3* db);

struct ConnectionCloser {
  void operator()(sqlite3* db) const { closeConnection(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The connection's latest error text ("out of memory" when there is no handle).
std::string lastError(sqlite3* db);

// Opens `file` read-write, creating it when missing, with extended result
// codes and a 5-second busy timeout. `extraFlags` adds open flags (for
// example SQLITE_OPEN_NOMUTEX). A failed open leaves no handle behind.
Result<Connection> openReadWrite(const std::filesystem::path& file, int extraFlags = 0);
// The same for a file that must exist and is only read.
Result<Connection> openReadOnly(const std::filesystem::path& file, int extraFlags = 0);

Result<Statement> prepare(sqlite3* db, std::string_view sql);

// A statement lent by its connection's cache: when the handle goes, the
// statement is reset, its bindings cleared and it waits for the next caller
// with the same text. One that could not be cached is finalised instead.
struct CachedStatementReturn {
  std::atomic<bool>* lent = nullptr;  // the cache entry's flag, or null for an uncached statement
  void operator()(sqlite3_stmt* stmt) const;
};
using CachedStatement = std::unique_ptr<sqlite3_stmt, CachedStatementReturn>;

// Prepares `sql` once per connection and lends the same statement to every
// later call with the same text, which saves the parse and planning of a
// statement run on every request. The cache belongs to the connection and
// goes when it is closed through ConnectionCloser; a connection is only ever
// used by one thread at a time, so neither is a statement. A second call for
// a text whose statement is still lent out gets a statement of its own.
Result<CachedStatement> prepareCached(sqlite3* db, std::string_view sql);
// Binds a UTF-8 text parameter (1-based index), copying it.
int bindText(sqlite3_stmt* stmt, int index, std::string_view text);

// Runs a script statement by statement, stepping each once. A statement that
// answers with a row (such as a journal-mode pragma) is not an error; the
// first failing statement stops the script.
Status runScript(sqlite3* db, std::string_view script);

// Creates the verses table and its indexes when they are missing.
Status ensureVersesTable(sqlite3* db);

// An open write transaction that rolls back unless it was committed.
class Transaction {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so a busy database fails
  // before anything is written.
  static Result<Transaction> beginImmediate(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // null once committed or moved from
};

}  // namespace orlavex::bibletext
