#pragma once
// The per-user local database: one SQLite connection, opened once at start-up
// and shared by every database command behind one lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bibletext/result.h"
#include "bibletext/sqlite.h"

namespace orlavex::database {

inline constexpr const char* kFileName = "orlavex_local.db";
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

using bibletext::Connection;

// Opens (creating when missing) `file` with the host's connection settings and
// runs the schema script. Any failure returns SQLite's message.
Result<Connection> openAndPrepare(const std::filesystem::path& file);

// Opens "orlavex_local.db" inside the application data directory.
Result<Connection> openInDataDir(const std::filesystem::path& dataDir);

// Runs the idempotent schema script on an open connection.
Status applySchema(sqlite3* db);

// The shared database state. A command that fails by throwing while it holds
// the lock leaves the state poisoned; later commands then refuse to run.
class DbState {
 public:
  explicit DbState(Connection connection) : connection_(std::move(connection)), statements_(connection_.get()) {}

  // Runs `body` with the connection under the lock.
  template <typename T>
  Result<T> with(const std::function<Result<T>(sqlite3*)>& body) {
    return withStatements<T>([&](bibletext::StatementCache& statements) { return body(statements.db()); });
  }

  // Runs `body` under the lock with the connection's kept statements, for a
  // command that runs the same statements on every call (word search).
  template <typename T>
  Result<T> withStatements(const std::function<Result<T>(bibletext::StatementCache&)>& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) return fail(kPoisonedLockText);
    try {
      return body(statements_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Connection connection_;
  bibletext::StatementCache statements_;  // declared after the connection: finalised before it closes
};

}  // namespace orlavex::database
