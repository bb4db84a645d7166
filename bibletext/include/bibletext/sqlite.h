#pragma once
// SQLite statement and transaction helpers shared by the host, the importer
// and the server's Bible text code: owned handles that finalise themselves,
// and failures as the library's own message in a Result.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bibletext/result.h"

namespace orlavex::bibletext {

// Closes the connection. A statement still open keeps it (and its file)
// open until that statement is finalised, so a StatementCache must go first.
struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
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

// A statement lent by a StatementCache: when the handle goes, the statement
// is reset, its bindings cleared and it waits for the next caller with the
// same text. One that could not be kept is finalised instead.
struct CachedStatementReturn {
  bool* lent = nullptr;  // the cache entry's flag, or null for a statement the cache did not keep
  void operator()(sqlite3_stmt* stmt) const;
};
using CachedStatement = std::unique_ptr<sqlite3_stmt, CachedStatementReturn>;

// The prepared statements of one connection, kept for reuse: parsing and
// planning is a good part of what a short query costs, and the same few
// texts run on every request. The cache belongs to whoever holds the
// connection and is used by one thread at a time, as the connection is, so
// it needs no lock. It must be destroyed before its connection closes (hold
// it in a member declared after the Connection): it finalises its statements,
// and a statement left over would keep the file open. SQLite prepares a kept
// statement again by itself when the schema changed.
class StatementCache {
 public:
  // Texts past this many (built with a varying number of terms, say) are
  // prepared and finalised each time instead.
  static constexpr std::size_t kDefaultCapacity = 128;

  explicit StatementCache(sqlite3* db, std::size_t capacity = kDefaultCapacity) : db_(db), capacity_(capacity) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  sqlite3* db() const { return db_; }
  // The kept statement for `sql` when it is free; else a new one, kept when
  // this text has none yet and there is room. A text whose statement is
  // still lent out (a loop over one query that runs it again inside) gets a
  // statement of its own, finalised after use.
  Result<CachedStatement> prepare(std::string_view sql);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  sqlite3* db_;
  std::size_t capacity_;
  // Node-based: an entry stays put while others are added, so a lent
  // statement's flag does not move.
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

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
