// The shared SQLite helpers (see bibletext/sqlite.h).
#include "bibletext/sqlite.h"

#include "bibletext/verses_table.h"

namespace orlavex::bibletext {

// Wraps SQLite's C calls so that handles have an owner and a failed open, prepare or step comes
// back as the connection's own error text. Both open functions go through openWith, which sets up
// the connection before handing it over. The schema runs through runScript, which compiles and
// steps one statement at a time. A Transaction undoes its work in its destructor unless commit
// succeeded.
std::string lastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

namespace {

Result<Connection> openWith(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_URI, nullptr);
  // SQLite can hand back a handle even when opening fails, so it gets its owner before the check;
  // the error text is copied out before that owner closes it.
  Connection connection(raw);
  if (rc != SQLITE_OK) return fail(lastError(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return connection;
}

}  // namespace

Result<Connection> openReadWrite(const std::filesystem::path& file, int extraFlags) {
  return openWith(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraFlags);
}

Result<Connection> openReadOnly(const std::filesystem::path& file, int extraFlags) {
  return openWith(file, SQLITE_OPEN_READONLY | extraFlags);
}

// Only the first statement in the text is compiled; whatever follows it is ignored.
Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(lastError(db));
  }
  return Statement(raw);
}

int bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

Status runScript(sqlite3* db, std::string_view script) {
  const char* next = script.data();
  const char* end = script.data() + script.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Each statement is compiled only after the one before it has run, so a script can create a
    // table and then index it.
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return fail(lastError(db));
    }
    next = tail ? tail : end;
    if (!raw) continue;  // white space or a comment at the end
    Statement stmt(raw);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(lastError(db));
  }
  return okStatus();
}

Status ensureVersesTable(sqlite3* db) { return runScript(db, kVersesTableSql); }

Result<Transaction> Transaction::beginImmediate(sqlite3* db) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(lastError(db));
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  if (!db_) return fail("the transaction is no longer open");
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(lastError(db_));
  // Cleared only once COMMIT succeeded: after a failure, such as a busy database, db_ stays set
  // and the destructor still rolls back.
  db_ = nullptr;
  return okStatus();
}

}  // namespace orlavex::bibletext
