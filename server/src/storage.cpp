/*
 * Runs the stores' SQL on SQLite or PostgreSQL: a Database holds one of the two back ends, and
 * Statement forwards each call to its PgQuery when it has one, or else to the sqlite3 API. The
 * connection is settled when a statement is prepared: the reader this thread borrowed through a
 * ReadScope, found in the thread-local lists, or else the writing connection. So a ReadScope must
 * be open before the statements meant for it are prepared, and they must end before it does.
 */
#include "storage.hpp"

#include <unistd.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "bibletext/verse_search.h"
#include "bibletext/verses_table.h"
#include "storage_postgres.hpp"

namespace orlavex::server {

namespace {

// Run on every open of the server's file, so each statement must be harmless to repeat. IF NOT
// EXISTS also means that a column added here never reaches a table that already exists; the
// constructor has to add it with ALTER TABLE, as it does for deck_summary. foreign_keys is a
// setting of the connection, not of the file, and without it the ON DELETE clauses do nothing.
constexpr const char* kServerSchema = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS churches (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL,
  church_id TEXT REFERENCES churches(id) ON DELETE SET NULL,
  is_email_verified INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  session_version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  last_login_at TEXT
);
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  verse_ref TEXT NOT NULL,
  content TEXT NOT NULL,
  tags TEXT NOT NULL,
  is_shared INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_notes_user ON notes(user_id);
CREATE INDEX IF NOT EXISTS idx_notes_verse ON notes(verse_ref);
-- A member's notes are read newest first, a batch at a time (the rowid is part of every index).
CREATE INDEX IF NOT EXISTS idx_notes_user_created ON notes(user_id, created_at);
CREATE TABLE IF NOT EXISTS plans (
  id TEXT PRIMARY KEY NOT NULL,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  description TEXT,
  is_public INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS plan_days (
  plan_id TEXT NOT NULL REFERENCES plans(id) ON DELETE CASCADE,
  day_number INTEGER NOT NULL,
  title TEXT NOT NULL,
  verse_refs TEXT NOT NULL,
  PRIMARY KEY (plan_id, day_number)
);
CREATE TABLE IF NOT EXISTS plan_participants (
  plan_id TEXT NOT NULL REFERENCES plans(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  current_day INTEGER NOT NULL DEFAULT 0,
  joined_at TEXT NOT NULL,
  PRIMARY KEY (plan_id, user_id)
);
CREATE TABLE IF NOT EXISTS community_posts (
  id TEXT PRIMARY KEY NOT NULL,
  author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  visibility TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  verse_ref TEXT,
  tags TEXT NOT NULL,
  deck TEXT,
  deck_summary TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS post_reports (
  post_id TEXT NOT NULL REFERENCES community_posts(id) ON DELETE CASCADE,
  reporter_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY (post_id, reporter_id)
);

)SQL";

}  // namespace

// Both catalogue queries take the table as ?1 and the column as ?2, so one bindAll serves either
// dialect. A table that does not exist gives no row, and so false.
bool hasColumn(Database& db, const std::string& table, const std::string& column) {
  auto st = db.prepare(db.dialect(
      "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2",
      "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ?1 "
      "AND column_name = ?2"));
  st.bindAll(table, column);
  return st.step();
}

namespace {

// The shared helpers report failures as text; the connection still holds the code.
template <typename T>
T orThrow(sqlite3* db, Result<T> result) {
  // The code belongs to the latest call that failed on the connection, so nothing else may run
  // there before this. Without a handle there is nothing to ask, and the failure counts as out of
  // memory.
  if (!result) throw StorageError(db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM, result.error());
  return std::move(result.value());
}

}  // namespace

std::vector<std::string> storedTextList(const std::string& json) {
  std::vector<std::string> out;
  // Parsed with exceptions off: malformed text gives a discarded value, which is not an array, so
  // the list stays empty. Items that are not strings are skipped: ["a", 1, "b"] gives a and b.
  const auto list = nlohmann::json::parse(json, nullptr, false);
  if (list.is_array())
    for (const auto& item : list)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

Statement::Statement(sqlite3* db, std::string_view sql)
    : db_(db), held_(orThrow(db, bibletext::prepare(db, sql)).release()), stmt_(held_.get()) {}

// Members are initialised in the order they are declared, so db_ is already set when orThrow needs
// it, and held_ when stmt_ is taken from it.
Statement::Statement(SqliteConnection& conn, std::string_view sql)
    : db_(conn.get()), held_(orThrow(db_, conn.statements().prepare(sql))), stmt_(held_.get()) {}

// The three SQLite members stay null here, so every method has to test pg_ before it touches
// stmt_. Nothing is sent to the server until the first step().
Statement::Statement(PgConnection& conn, std::string_view sql)
    : pg_(std::make_unique<PgQuery>(conn, postgresPlaceholders(sql))) {}

// Defined here because the unique_ptr can only delete a PgQuery where its type is complete.
Statement::~Statement() = default;

Statement& Statement::bind(int index, std::string_view value) {
  if (pg_) {
    pg_->bind(index, std::string(value));
    return *this;
  }
  bibletext::bindText(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (pg_) {
    pg_->bind(index, std::to_string(value));
    return *this;
  }
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  if (pg_) {
    pg_->bind(index, std::nullopt);
    return *this;
  }
  sqlite3_bind_null(stmt_, index);
  return *this;
}

// A failure, such as a busy file or a broken constraint, throws, so false always means that the
// statement has finished.
bool Statement::step() {
  if (pg_) return pg_->step();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw StorageError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int col) const {
  if (pg_) return pg_->text(col);
  // The length is asked for after the text, so that it counts the bytes of the UTF-8 form just
  // produced. Using it keeps a text with a zero byte inside whole. NULL has no pointer and reads
  // as an empty string.
  const auto* p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

std::string_view Statement::textView(int col) const {
  if (pg_) return pg_->textView(col);
  const auto* p = sqlite3_column_text(stmt_, col);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string_view();
}

std::optional<std::string> Statement::optionalText(int col) const {
  // Tested first, because text() turns NULL into an empty string and the two could no longer be
  // told apart.
  if (isNull(col)) return std::nullopt;
  return text(col);
}

// NULL reads as 0 on both back ends; ask isNull() where the difference matters.
std::int64_t Statement::integer(int col) const {
  if (pg_) return pg_->integer(col);
  return sqlite3_column_int64(stmt_, col);
}

// Ask before reading the column in another form: SQLite leaves the reported type undefined once it
// has converted the value.
bool Statement::isNull(int col) const {
  if (pg_) return pg_->isNull(col);
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

namespace {

// SQLite counts every allocation under one process-wide mutex unless told
// not to, and with requests reading on several threads at once that mutex
// would be the busiest lock in the server. It can only be turned off before
// SQLite's first use, which is a server's first database.
void skipAllocationCounts() {
  // A local static is initialised once even when several threads open databases together. If
  // SQLite is already in use the call is refused and the counts simply stay on.
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)once;
}

}  // namespace

Database::Database(const std::string& location) {
  skipAllocationCounts();
  // From here on pg_ alone tells the back ends apart; with PostgreSQL db_ stays null and path_
  // empty.
  if (isPostgresUrl(location)) {
    // Its schema is made whole by its own migrations (storage_postgres.cpp).
    pg_ = std::make_unique<PgStore>(location);
    return;
  }
  path_ = location;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must never be inside
  // the same one at once.
  auto opened = bibletext::openReadWrite(location, SQLITE_OPEN_NOMUTEX);
  if (!opened) throw StorageError(SQLITE_CANTOPEN, "Cannot open database " + location + ": " + opened.error());
  db_ = std::make_unique<SqliteConnection>(std::move(opened.value()));
  // Comes before the column test: on a new file the script has already made deck_summary, so only
  // an older file is altered.
  exec(kServerSchema);
  // Files made before posts kept their deck's card summary beside the deck.
  if (!hasColumn(*this, "community_posts", "deck_summary"))
    exec("ALTER TABLE community_posts ADD COLUMN deck_summary TEXT");
  exec(orlavex::bibletext::kVersesTableSql);
}

// Opens the file and runs no schema, so that openVerses() can look at what it holds before
// changing anything.
Database::Database(const std::string& path, bool readOnly) : path_(path) {
  skipAllocationCounts();
  auto opened = readOnly ? bibletext::openReadOnly(path, SQLITE_OPEN_NOMUTEX)
                         : bibletext::openReadWrite(path, SQLITE_OPEN_NOMUTEX);
  if (!opened) throw StorageError(SQLITE_CANTOPEN, "Cannot open database " + path + ": " + opened.error());
  db_ = std::make_unique<SqliteConnection>(std::move(opened.value()));
}

// Each ReadScope on this database must have ended by now, since it hands its readers back through
// a plain pointer.
Database::~Database() = default;

std::string Database::describe() const { return pg_ ? pg_->shownUrl() : path_; }

Statement Database::prepare(std::string_view sql) {
  if (pg_) return Statement(pgConnection(), sql);
  return Statement(connection(), sql);
}

// Read this before another statement runs on the same connection. After a SELECT, SQLite still
// gives the count of the last write, while PgConnection sets its count afresh with every query.
std::int64_t Database::changes() {
  if (pg_) return pgConnection().changes();
  return sqlite3_changes(handle());
}

std::unique_ptr<Database> Database::openVerses(const std::string& path) {
  // A file we may not write to is still fine as long as the importer made its table.
  const bool readOnly = ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
  // The constructor is private, out of make_unique's reach. A missing file fails the F_OK test, so
  // it is opened for writing.
  std::unique_ptr<Database> db(new Database(path, readOnly));
  bool hasTable = false;
  {
    // The block ends this statement before the journal mode is changed, which cannot be done while
    // a read is open.
    auto st = db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'verses'");
    hasTable = st.step();
  }
  if (!hasTable) {
    if (readOnly) throw StorageError(SQLITE_READONLY, path + " has no verses table and cannot be written to");
    // WAL lets the importer fill the file while passages are being read from it.
    db->exec("PRAGMA journal_mode = WAL");
  }
  // A file filled before word search had its index gets it here; one that
  // cannot be written to is searched without it.
  if (!readOnly) db->exec(orlavex::bibletext::kVersesTableSql);
  // From here on the server only reads it, so it never holds up the importer's writes.
  db->exec("PRAGMA query_only = ON");
  // Runs with query_only already on, here and in openReader(), so this script must not write to
  // the file.
  db->exec(orlavex::bibletext::kVerseSearchCacheSql);
  db->versesFile_ = true;
  return db;
}

namespace {

// The readers a thread borrowed, by the database they stand in for. A thread
// holds at most a couple (the server's file and the Bible file).
thread_local std::vector<std::pair<const Database*, SqliteConnection*>> borrowedReaders;
// Both lists hold bare pointers; the ReadScope owns the connections and removes its entries before
// giving them back.
thread_local std::vector<std::pair<const Database*, PgConnection*>> borrowedPgReaders;

}  // namespace

PgConnection& Database::pgConnection() {
  for (const auto& [owner, reader] : borrowedPgReaders)
    if (owner == this) return *reader;
  return pg_->writer();
}

sqlite3* Database::handle() { return connection().get(); }

bibletext::StatementCache& Database::statements() { return connection().statements(); }

SqliteConnection& Database::connection() {
  if (pg_) throw StorageError(SQLITE_MISUSE, "a PostgreSQL database has no SQLite handle");
  for (const auto& [owner, reader] : borrowedReaders)
    if (owner == this) return *reader;
  // Without a borrowed reader the caller gets the writer, so a thread other than the strand must
  // hold a ReadScope first.
  return *db_;
}

std::unique_ptr<SqliteConnection> Database::openReader() {
  {
    // The lock covers only the pool, so opening a new connection holds up no other request. The
    // pool has no limit of its own; it grows with the number of readers in use at once.
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      auto reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return reader;
    }
  }
  // Opened read-write but query-only: a read-only open of a WAL file needs
  // its shared-memory file to be writable anyway, and this one also sees the
  // writer's latest commit at the start of every statement.
  auto opened = bibletext::openReadWrite(path_, SQLITE_OPEN_NOMUTEX);
  if (!opened) throw StorageError(SQLITE_CANTOPEN, "Cannot open database " + path_ + ": " + opened.error());
  auto reader = std::make_unique<SqliteConnection>(std::move(opened.value()));
  // The file is opened read-write, so query_only is what makes a write inside a ReadScope fail.
  orThrow(reader->get(), bibletext::runScript(reader->get(), "PRAGMA query_only = ON; PRAGMA foreign_keys = ON;"));
  if (versesFile_) orThrow(reader->get(), bibletext::runScript(reader->get(), orlavex::bibletext::kVerseSearchCacheSql));
  return reader;
}

void Database::giveBack(std::unique_ptr<SqliteConnection> reader) {
  std::lock_guard lock(readersMutex_);
  idleReaders_.push_back(std::move(reader));
}

ReadScope::ReadScope(std::initializer_list<Database*> databases) {
  try {
    for (Database* db : databases) {
      if (!db) continue;
      if (db->pg_) {
        // The scope owns the reader first, then publishes its address. When the vector grows it
        // moves the unique_ptr, not the connection, so the address stays valid.
        heldPg_.emplace_back(db, db->pg_->borrowReader());
        borrowedPgReaders.emplace_back(db, heldPg_.back().second.get());
        continue;
      }
      held_.emplace_back(db, db->openReader());
      borrowedReaders.emplace_back(db, held_.back().second.get());
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws, so readers already borrowed are
    // given back here.
    release();
    throw;
  }
}

ReadScope::~ReadScope() { release(); }

void ReadScope::release() {
  for (auto& [db, reader] : held_) {
    // Unlisted before it is given back; otherwise this thread could still use a reader that
    // another thread has since borrowed.
    std::erase_if(borrowedReaders, [db = db](const auto& entry) { return entry.first == db; });
    // A reader left inside a read (a statement not reset) would pin an old snapshot.
    if (!sqlite3_get_autocommit(reader->get())) continue;
    db->giveBack(std::move(reader));
  }
  // Closes the readers skipped above, which are still owned here.
  held_.clear();
  for (auto& [db, reader] : heldPg_) {
    std::erase_if(borrowedPgReaders, [db = db](const auto& entry) { return entry.first == db; });
    db->pg_->giveBack(std::move(reader));
  }
  heldPg_.clear();
}

void Database::exec(std::string_view sql) {
  if (pg_) return pgConnection().script(sql);
  orThrow(handle(), bibletext::runScript(handle(), sql));
}

Transaction::Transaction(Database& db) : db_(db) {
  if (db.pg_) {
    auto& conn = db.pgConnection();
    conn.begin();
    pg_ = &conn;
  } else {
    // Takes the write lock at the start; a deferred transaction would ask for it at its first
    // write and could fail there, halfway through.
    tx_.emplace(orThrow(db.handle(), bibletext::Transaction::beginImmediate(db.handle())));
  }
}

Transaction::~Transaction() {
  // Still set only when commit() was never reached.
  if (pg_) pg_->rollback();
}

void Transaction::commit() {
  if (pg_) {
    // Cleared before the attempt, so the destructor does not roll back again, whatever the
    // outcome.
    auto* conn = std::exchange(pg_, nullptr);
    try {
      conn->commit();
    } catch (...) {
      // Needed even after a failed commit: it clears the lost-transaction mark and any open
      // transaction, without which the writer would refuse further work.
      conn->rollback();
      throw;
    }
    return;
  }
  orThrow(db_.handle(), tx_->commit());
}

}  // namespace orlavex::server
