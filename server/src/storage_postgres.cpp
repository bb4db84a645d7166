/*
 * Gives PostgreSQL, reached through libpqxx, the behaviour the stores know from SQLite: numbered ?
 * parameters, rows stepped one at a time, and failures thrown as StorageError with a SQLite code.
 * PgStore migrates the schema on its writing connection before it can be used, then lends out
 * read-only connections that connect on their first statement. PgConnection drops all it holds
 * when the server is lost. If that happens inside a transaction, lostTransaction_ makes the
 * statements after it fail until commit() or rollback() clears the mark.
 */
#include "storage_postgres.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include "storage.hpp"

namespace orlavex::server {

namespace {

// Each entry brings the schema from the version before it to its own; a
// database records the last one it ran in schema_version. Entries are only
// ever appended. The tables keep the SQLite file's column meanings: texts
// compare byte by byte (COLLATE "C", as SQLite does), integers are 64-bit,
// flags are 0/1 integers, and the tables the stores page through or order by
// insertion keep an ever-growing rowid of their own.
// Addresses compare as SQLite's NOCASE does: ASCII letters only, whatever the
// database's locale.
const char* const kMigrations[] = {
    R"SQL(
CREATE FUNCTION ascii_lower(t TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $$ SELECT translate(t, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') $$;
CREATE TABLE churches (
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  name TEXT COLLATE "C" NOT NULL,
  created_at TEXT COLLATE "C" NOT NULL
);
CREATE TABLE users (
  rowid BIGSERIAL NOT NULL UNIQUE,
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  email TEXT COLLATE "C" NOT NULL,
  display_name TEXT COLLATE "C" NOT NULL,
  password_hash TEXT COLLATE "C" NOT NULL,
  role TEXT COLLATE "C" NOT NULL,
  church_id TEXT COLLATE "C" REFERENCES churches(id) ON DELETE SET NULL,
  is_email_verified BIGINT NOT NULL DEFAULT 0,
  is_active BIGINT NOT NULL DEFAULT 1,
  session_version BIGINT NOT NULL DEFAULT 1,
  created_at TEXT COLLATE "C" NOT NULL,
  last_login_at TEXT COLLATE "C",
  password_kind BIGINT NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX users_email_nocase ON users (ascii_lower(email));
CREATE INDEX idx_users_created ON users(created_at);
CREATE INDEX idx_users_role_created ON users(role, created_at);
CREATE INDEX idx_users_active_role ON users(is_active, role);
CREATE TABLE notes (
  rowid BIGSERIAL NOT NULL UNIQUE,
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  verse_ref TEXT COLLATE "C" NOT NULL,
  content TEXT COLLATE "C" NOT NULL,
  tags TEXT COLLATE "C" NOT NULL,
  is_shared BIGINT NOT NULL DEFAULT 0,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL
);
CREATE INDEX idx_notes_user ON notes(user_id);
CREATE INDEX idx_notes_verse ON notes(ascii_lower(verse_ref));
CREATE TABLE plans (
  rowid BIGSERIAL NOT NULL UNIQUE,
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  owner_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT COLLATE "C" NOT NULL,
  description TEXT COLLATE "C",
  is_public BIGINT NOT NULL,
  status TEXT COLLATE "C" NOT NULL,
  created_at TEXT COLLATE "C" NOT NULL
);
CREATE TABLE plan_days (
  plan_id TEXT COLLATE "C" NOT NULL REFERENCES plans(id) ON DELETE CASCADE,
  day_number BIGINT NOT NULL,
  title TEXT COLLATE "C" NOT NULL,
  verse_refs TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (plan_id, day_number)
);
CREATE TABLE plan_participants (
  rowid BIGSERIAL NOT NULL UNIQUE,
  plan_id TEXT COLLATE "C" NOT NULL REFERENCES plans(id) ON DELETE CASCADE,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  current_day BIGINT NOT NULL DEFAULT 0,
  joined_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (plan_id, user_id)
);
CREATE TABLE community_posts (
  rowid BIGSERIAL NOT NULL UNIQUE,
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  author_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT COLLATE "C" NOT NULL,
  visibility TEXT COLLATE "C" NOT NULL,
  title TEXT COLLATE "C" NOT NULL,
  body TEXT COLLATE "C" NOT NULL,
  verse_ref TEXT COLLATE "C",
  tags TEXT COLLATE "C" NOT NULL,
  deck TEXT COLLATE "C",
  deck_summary TEXT COLLATE "C",
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL
);
CREATE TABLE post_reports (
  post_id TEXT COLLATE "C" NOT NULL REFERENCES community_posts(id) ON DELETE CASCADE,
  reporter_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason TEXT COLLATE "C",
  created_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (post_id, reporter_id)
);
CREATE TABLE auth_sessions (
  id TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_version BIGINT NOT NULL,
  created_at TEXT COLLATE "C" NOT NULL
);
CREATE INDEX idx_auth_sessions_user ON auth_sessions(user_id);
CREATE TABLE refresh_tokens (
  token_hash TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  session_id TEXT COLLATE "C" NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL,
  rotated_at_ms BIGINT
);
CREATE INDEX idx_refresh_tokens_session ON refresh_tokens(session_id);
)SQL",
    // Bytes kept per account, as a running total the triggers change with
    // every write (a plan carries its days' bytes); the addresses each account
    // signed in from; the options the administrator sets while the server runs.
    R"SQL(
ALTER TABLE users ADD COLUMN stored_bytes BIGINT NOT NULL DEFAULT 0;
ALTER TABLE plans ADD COLUMN day_bytes BIGINT NOT NULL DEFAULT 0;
CREATE FUNCTION notes_bytes() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE users SET stored_bytes = stored_bytes - coalesce(octet_length(OLD.content), 0)
      - coalesce(octet_length(OLD.tags), 0) - coalesce(octet_length(OLD.verse_ref), 0) WHERE id = OLD.user_id;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE users SET stored_bytes = stored_bytes + coalesce(octet_length(NEW.content), 0)
      + coalesce(octet_length(NEW.tags), 0) + coalesce(octet_length(NEW.verse_ref), 0) WHERE id = NEW.user_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER notes_bytes AFTER INSERT OR UPDATE OR DELETE ON notes FOR EACH ROW EXECUTE FUNCTION notes_bytes();
CREATE FUNCTION posts_bytes() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE users SET stored_bytes = stored_bytes - coalesce(octet_length(OLD.title), 0)
      - coalesce(octet_length(OLD.body), 0) - coalesce(octet_length(OLD.verse_ref), 0)
      - coalesce(octet_length(OLD.tags), 0) - coalesce(octet_length(OLD.deck), 0)
      - coalesce(octet_length(OLD.deck_summary), 0) WHERE id = OLD.author_id;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE users SET stored_bytes = stored_bytes + coalesce(octet_length(NEW.title), 0)
      + coalesce(octet_length(NEW.body), 0) + coalesce(octet_length(NEW.verse_ref), 0)
      + coalesce(octet_length(NEW.tags), 0) + coalesce(octet_length(NEW.deck), 0)
      + coalesce(octet_length(NEW.deck_summary), 0) WHERE id = NEW.author_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER posts_bytes AFTER INSERT OR UPDATE OR DELETE ON community_posts
  FOR EACH ROW EXECUTE FUNCTION posts_bytes();
CREATE FUNCTION plans_bytes() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE users SET stored_bytes = stored_bytes - coalesce(octet_length(OLD.title), 0)
      - coalesce(octet_length(OLD.description), 0) - OLD.day_bytes WHERE id = OLD.owner_id;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE users SET stored_bytes = stored_bytes + coalesce(octet_length(NEW.title), 0)
      + coalesce(octet_length(NEW.description), 0) + NEW.day_bytes WHERE id = NEW.owner_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER plans_bytes AFTER INSERT OR UPDATE OR DELETE ON plans FOR EACH ROW EXECUTE FUNCTION plans_bytes();
CREATE FUNCTION plan_days_bytes() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE plans SET day_bytes = day_bytes - coalesce(octet_length(OLD.title), 0)
      - coalesce(octet_length(OLD.verse_refs), 0) WHERE id = OLD.plan_id;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE plans SET day_bytes = day_bytes + coalesce(octet_length(NEW.title), 0)
      + coalesce(octet_length(NEW.verse_refs), 0) WHERE id = NEW.plan_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER plan_days_bytes AFTER INSERT OR UPDATE OR DELETE ON plan_days
  FOR EACH ROW EXECUTE FUNCTION plan_days_bytes();
CREATE FUNCTION reports_bytes() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE users SET stored_bytes = stored_bytes - coalesce(octet_length(OLD.reason), 0) WHERE id = OLD.reporter_id;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE users SET stored_bytes = stored_bytes + coalesce(octet_length(NEW.reason), 0) WHERE id = NEW.reporter_id;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER reports_bytes AFTER INSERT OR UPDATE OR DELETE ON post_reports
  FOR EACH ROW EXECUTE FUNCTION reports_bytes();
UPDATE plans SET day_bytes = coalesce((SELECT SUM(coalesce(octet_length(title), 0)
  + coalesce(octet_length(verse_refs), 0)) FROM plan_days WHERE plan_id = plans.id), 0);
UPDATE users SET stored_bytes = 0;
UPDATE users SET stored_bytes = totals.bytes FROM (
  SELECT owner, SUM(bytes) AS bytes FROM (
    SELECT user_id AS owner, coalesce(octet_length(content), 0) + coalesce(octet_length(tags), 0)
      + coalesce(octet_length(verse_ref), 0) AS bytes FROM notes
    UNION ALL
    SELECT author_id, coalesce(octet_length(title), 0) + coalesce(octet_length(body), 0)
      + coalesce(octet_length(verse_ref), 0) + coalesce(octet_length(tags), 0)
      + coalesce(octet_length(deck), 0) + coalesce(octet_length(deck_summary), 0) FROM community_posts
    UNION ALL
    SELECT owner_id, coalesce(octet_length(title), 0) + coalesce(octet_length(description), 0) + day_bytes FROM plans
    UNION ALL
    SELECT reporter_id, coalesce(octet_length(reason), 0) FROM post_reports
  ) AS parts GROUP BY owner
) AS totals WHERE users.id = totals.owner;
CREATE TABLE sign_in_addresses (
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT COLLATE "C" NOT NULL,
  last_success_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE TABLE server_options (
  name TEXT COLLATE "C" PRIMARY KEY NOT NULL,
  value TEXT COLLATE "C" NOT NULL
);
)SQL",
    // A member's notes are read newest first, a batch at a time from where the last batch stopped.
    R"SQL(
CREATE INDEX idx_notes_user_created ON notes(user_id, created_at, rowid);
)SQL",
};

// Held while migrating, so that server processes starting together take turns.
constexpr std::int64_t kMigrationLock = 0x6f726c6176657801;

// SQLSTATE classes and codes that mean the connection, not the statement, failed.
bool isConnectionState(const std::string& state) {
  // rfind with position 0 is a prefix test: 08006 matches, 22008 does not. Class 08 holds the
  // connection errors; the three 57P codes stand for a server that is shutting down, has crashed
  // or is not yet accepting connections.
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// Limits how long a thread waits for a host that does not answer. A timeout already in the URL
// wins.
std::string withConnectTimeout(const std::string& url) {
  if (url.find("connect_timeout=") != std::string::npos) return url;
  // The first parameter needs a question mark and later ones an ampersand: db becomes
  // db?connect_timeout=5, while db?a=b becomes db?a=b&connect_timeout=5.
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
}

// Decides what query() may send a second time. Only a leading SELECT counts; a statement that
// begins with WITH is taken for a write and is not repeated. A SELECT that calls a function with
// side effects belongs inside a transaction, where nothing is repeated.
bool isRead(std::string_view sql) {
  const auto start = sql.find_first_not_of(" \t\r\n(");
  // The npos test has to come first, since the subtraction after it would wrap round.
  if (start == std::string_view::npos || sql.size() - start < 6) return false;
  std::string word(sql.substr(start, 6));
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "SELECT";
}

}  // namespace

// Only these lower-case prefixes select PostgreSQL; the Database constructor takes any other
// location as a SQLite path.
bool isPostgresUrl(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

// The result is for showing only; connections are opened with the URL as it was given.
std::string redactedUrl(const std::string& url) {
  std::string out = url;
  const auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    const auto authorityEnd = out.find_first_of("/?", scheme + 3);
    // The last @ before the path or the query ends the credentials, so a password that contains an
    // @ is covered whole: user:p@q@host becomes user:***@host.
    const auto at = out.rfind('@', authorityEnd == std::string::npos ? out.size() : authorityEnd);
    if (at != std::string::npos && at > scheme) {
      const auto colon = out.find(':', scheme + 3);
      // A colon after the @ belongs to the port, and a user name without a password has none
      // before it; in both cases nothing is replaced.
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // A password may also come as a query parameter.
  for (auto pos = out.find("password="); pos != std::string::npos; pos = out.find("password=", pos + 1)) {
    // Matches only where the parameter name begins, right after a question mark or an ampersand.
    if (pos > 0 && out[pos - 1] != '?' && out[pos - 1] != '&') continue;
    const auto end = out.find('&', pos);
    // 9 is the length of "password=", so the name stays and the value goes: ?password=x&a=b
    // becomes ?password=***&a=b. Without a following ampersand the value runs to the end.
    out.replace(pos + 9, (end == std::string::npos ? out.size() : end) - pos - 9, "***");
  }
  return out;
}

// Follows SQLite's numbering, in which a bare ? takes the number after the largest used so far.
// For example "a = ?2 AND b = ? AND c = '?'" becomes "a = $2 AND b = $3 AND c = '?'".
std::string postgresPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  // The quote character that is open, or 0 outside quotes. A question mark inside a literal or a
  // quoted name is copied as it stands.
  char quote = 0;
  int next = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      std::size_t end = i + 1;
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      if (end > i + 1) {
        int number = 0;
        std::from_chars(sql.data() + i + 1, sql.data() + end, number);
        // Keeps the largest number, not the latest: after ?3 and then ?1, a bare ? becomes $4.
        next = std::max(next, number);
        out += '$';
        out.append(sql.substr(i + 1, end - i - 1));
      } else {
        out += '$' + std::to_string(++next);
      }
      // Leaves i on the last digit, or on the ? itself when it had none, so that the loop's own
      // step moves on to the character after the placeholder.
      i = end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// Does not connect; open() does that when the first statement or transaction needs it.
PgConnection::PgConnection(std::string url, bool readOnly) : url_(withConnectTimeout(url)), readOnly_(readOnly) {}

PgConnection::~PgConnection() { drop(); }

// Must not throw: it runs in the destructor and while another failure is being reported.
void PgConnection::drop() noexcept {
  // A new connection knows none of the old one's prepared statements.
  prepared_.clear();
  try {
    // The transaction object refers to the connection, so it has to go first. Ending it on a dead
    // connection may throw, and that must not keep the connection from being released below.
    tx_.reset();
  } catch (...) {
  }
  try {
    conn_.reset();
  } catch (...) {
  }
}

pqxx::connection& PgConnection::open() {
  // Until the caller ends a transaction whose connection was lost, its later
  // statements fail too rather than run, one by one, on a new connection.
  if (lostTransaction_)
    throw StorageError(SQLITE_IOERR, "the database connection was lost inside a transaction", true);
  if (conn_ && conn_->is_open()) return *conn_;
  if (tx_) {
    // The transaction went with the old connection; nothing of it was kept.
    lostTransaction_ = true;
    // This clears tx_, so from here on only lostTransaction_ knows that the caller still believes
    // it is inside a transaction.
    drop();
    throw StorageError(SQLITE_IOERR, "the database connection was lost inside a transaction", true);
  }
  conn_.reset();
  try {
    conn_ = std::make_unique<pqxx::connection>(url_);
    // A session default, so it holds for every later statement on this connection: the server
    // itself refuses a write attempted on a borrowed reader.
    if (readOnly_) pqxx::nontransaction(*conn_).exec("SET default_transaction_read_only = on");
  } catch (const std::exception& e) {
    conn_.reset();
    // The last argument marks the failure as unavailable: the database was not reached, so the
    // request may be tried again.
    throw StorageError(SQLITE_CANTOPEN, std::string("cannot reach the database: ") + e.what(), true);
  }
  return *conn_;
}

// Throws on every path, so callers may treat the call as the end of theirs; query() relies on this
// to leave its loop.
void PgConnection::fail(const std::exception& e, bool lost) {
  if (lost) {
    // Must be read before drop() clears tx_. Outside a transaction there is nothing to remember,
    // and the next statement may simply connect again.
    lostTransaction_ = tx_ != nullptr;
    drop();
    throw StorageError(SQLITE_IOERR, std::string("the database connection was lost: ") + e.what(), true);
  }
  if (const auto* sql = dynamic_cast<const pqxx::sql_error*>(&e)) {
    // Class 23 is an integrity constraint: reported as SQLite reports its own.
    const bool constraint = sql->sqlstate().rfind("23", 0) == 0;
    // A duplicate key, SQLSTATE 23505, thus arrives as SQLITE_CONSTRAINT, and
    // StorageError::isConstraint() answers alike on both back ends.
    throw StorageError(constraint ? SQLITE_CONSTRAINT : SQLITE_ERROR, e.what());
  }
  throw StorageError(SQLITE_ERROR, e.what());
}

namespace {

// Whether the failure means the connection is gone rather than the statement being wrong.
bool connectionLost(const std::exception& e) {
  // These two are not sql_error types and carry no SQLSTATE, so they are tested by class.
  // in_doubt_error means that the connection broke during a commit and its outcome is unknown.
  if (dynamic_cast<const pqxx::broken_connection*>(&e) || dynamic_cast<const pqxx::in_doubt_error*>(&e)) return true;
  if (const auto* sql = dynamic_cast<const pqxx::sql_error*>(&e)) return isConnectionState(sql->sqlstate());
  return false;
}

}  // namespace

namespace {

// Beyond this many a connection runs further statement texts unprepared, so
// that text assembled per call cannot grow what each connection holds.
constexpr std::size_t kMaxPreparedPerConnection = 512;
// An empty name means "not prepared", which query() tests for. It is an object of its own because
// preparedName() returns a reference.
const std::string kUnprepared;

}  // namespace

// The exact statement text is the key, so two texts that differ only in a space take two of the
// places. Once the limit is reached, texts already known keep their prepared statement and new
// ones run without.
const std::string& PgConnection::preparedName(pqxx::connection& conn, const std::string& sql) {
  if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
  if (prepared_.size() >= kMaxPreparedPerConnection) return kUnprepared;
  // Numbered by the entries so far: s0, s1 and so on. Single entries are never removed; drop()
  // empties the whole map along with the connection, so a name is not given twice on one
  // connection.
  std::string name = "s" + std::to_string(prepared_.size());
  // Only registered here; the connection prepares it on the server together with its first run.
  conn.prepare(name, sql);
  // Recorded only after prepare() has succeeded, so a name found in the map has been registered
  // with the connection.
  return prepared_.emplace(sql, std::move(name)).first->second;
}

pqxx::result PgConnection::query(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // Only borrows the characters, so params must stay unchanged until the query is done. A null
  // pointer is sent as SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  // A write may have taken effect before its answer was lost, so it is not sent twice. Neither is
  // anything inside a transaction, whose earlier statements went with the connection.
  const bool retryable = !tx_ && isRead(sql);
  for (int attempt = 0;; ++attempt) {
    // Outside the try on purpose: open() already throws a StorageError with the right code and
    // mark, which fail() would replace with a plain SQLITE_ERROR.
    auto& conn = open();
    try {
      const std::string& name = preparedName(conn, sql);
      const auto run = [&](pqxx::transaction_base& t) {
        return name.empty() ? t.exec_params(sql, pqxx::prepare::make_dynamic_params(values))
                            : t.exec_prepared(name, pqxx::prepare::make_dynamic_params(values));
      };
      pqxx::result result;
      if (tx_) {
        result = run(*tx_);
      } else {
        // Runs the statement in autocommit mode. libpqxx allows one transaction object on a
        // connection at a time, so this one must end with the block or a later begin() would be
        // refused.
        pqxx::nontransaction work(conn);
        result = run(work);
      }
      // Set by reads as well, so the count of a write has to be taken before the next query on
      // this connection.
      changes_ = static_cast<std::int64_t>(result.affected_rows());
      return result;
    } catch (const std::exception& e) {
      // The second test catches a loss that was reported as some other kind of exception. It has
      // to come before drop(), which destroys the connection that conn refers to.
      const bool lost = connectionLost(e) || !conn.is_open();
      // A read changes nothing, so sending it again on a new connection is safe.
      if (lost && retryable && attempt == 0) {
        drop();
        // With the old connection dropped, open() makes a new one. By then attempt is 1, so a
        // second loss is reported and not retried.
        continue;
      }
      fail(e, lost);
    }
  }
}

// Takes several statements in one text, as the migrations need; query() binds parameters, and
// PostgreSQL allows a single statement there. A script is neither prepared nor sent again after a
// loss.
void PgConnection::script(std::string_view sql) {
  auto& conn = open();
  try {
    if (tx_) {
      tx_->exec(std::string(sql));
    } else {
      pqxx::nontransaction work(conn);
      work.exec(std::string(sql));
    }
  } catch (const std::exception& e) {
    fail(e, connectionLost(e) || !conn.is_open());
  }
}

void PgConnection::begin() {
  // Transactions do not nest: the second would end the first one's work when it commits or rolls
  // back.
  if (tx_) throw StorageError(SQLITE_MISUSE, "a transaction is already open on this connection");
  auto& conn = open();
  try {
    tx_ = std::make_unique<pqxx::work>(conn);
  } catch (const std::exception& e) {
    fail(e, connectionLost(e) || !conn.is_open());
  }
}

void PgConnection::commit() {
  // A statement has already met the loss, but its caller may have caught that error and carried
  // on. Nothing of the transaction was kept, so the commit has to fail too. Clearing the mark ends
  // the transaction and lets the connection be used again.
  if (lostTransaction_) {
    lostTransaction_ = false;
    throw StorageError(SQLITE_IOERR, "the database connection was lost inside a transaction", true);
  }
  if (!tx_) throw StorageError(SQLITE_MISUSE, "no transaction is open on this connection");
  try {
    // If this throws while the connection stays up, tx_ is still set; the caller must then call
    // rollback(), as Transaction::commit() does, before another begin().
    tx_->commit();
    tx_.reset();
  } catch (const std::exception& e) {
    // Whether a commit whose answer was lost went through is unknown: the
    // caller reports a failure, never a success it cannot vouch for.
    fail(e, connectionLost(e) || !conn_ || !conn_->is_open());
  }
}

// May be called in any state, also with no transaction open, and ends with neither a transaction
// nor the lost mark.
void PgConnection::rollback() noexcept {
  lostTransaction_ = false;
  try {
    if (tx_) tx_->abort();
  } catch (...) {
    // A lost connection has rolled it back already.
  }
  try {
    // Reached even when abort() threw; a transaction left in place would make the next begin()
    // fail.
    tx_.reset();
  } catch (...) {
  }
  // Also forgets the prepared names, which mean nothing on the connection that open() makes next.
  if (conn_ && !conn_->is_open()) drop();
}

// Indexes start at 1, as in SQLite, and may come in any order. Binding ?3 first makes three
// entries; those never set stay nullopt and are sent as NULL, which is also how SQLite treats an
// unbound parameter.
void PgQuery::bind(int index, std::optional<std::string> value) {
  if (index < 1) throw StorageError(SQLITE_RANGE, "parameter index out of range");
  if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
  params_[static_cast<std::size_t>(index) - 1] = std::move(value);
}

// The first call runs the query and holds its whole result in memory; later calls only move along
// it. With two rows next_ goes 0, 1, 2 and the answers are true, true, false. A write is complete
// after the first call, and a value bound after that has no effect.
bool PgQuery::step() {
  if (!result_) {
    result_ = conn_.query(sql_, params_);
    next_ = 0;
  } else {
    ++next_;
  }
  return next_ < result_->size();
}

pqxx::row PgQuery::row() const {
  // Guards each column read: before the first step(), or once it has returned false, there is no
  // row and the read throws.
  if (!result_ || next_ >= result_->size()) throw StorageError(SQLITE_MISUSE, "no row to read");
  return (*result_)[static_cast<pqxx::result::size_type>(next_)];
}

std::string PgQuery::text(int col) const {
  const auto field = row().at(col);
  // The length comes from the field, not from a search for a zero byte. NULL reads as an empty
  // string, so callers who need the difference ask isNull().
  return field.is_null() ? std::string() : std::string(field.c_str(), field.size());
}

// The row and field objects end here, but the characters belong to the result that result_ holds,
// so the view stays valid while this query object lives.
std::string_view PgQuery::textView(int col) const {
  const auto field = row().at(col);
  return field.is_null() ? std::string_view() : std::string_view(field.c_str(), field.size());
}

std::int64_t PgQuery::integer(int col) const {
  const auto field = row().at(col);
  if (field.is_null()) return 0;
  std::int64_t value = 0;
  const char* begin = field.c_str();
  // Stops at the first character that is not part of the number, and leaves 0 when there is none.
  // PostgreSQL sends a boolean as t or f, and both would read as 0, so a flag has to be an integer
  // column.
  std::from_chars(begin, begin + field.size(), value);
  return value;
}

// Finishes only when the schema is up to date, so no reader can be lent before the tables exist. A
// failed migration leaves as an exception, and no store is made.
PgStore::PgStore(const std::string& url) : url_(url), shownUrl_(redactedUrl(url)), writer_(url, false) { migrate(); }

void PgStore::migrate() {
  // All that follows is one transaction. PostgreSQL can roll back changes to tables as well, so an
  // entry that fails halfway leaves both the schema and the recorded version as they were.
  writer_.begin();
  try {
    // Waits while another process migrates; the lock ends by itself with the transaction. It must
    // be taken before the version is read, or two processes could read the same version and run
    // the same entries.
    writer_.query("SELECT pg_advisory_xact_lock($1)", {std::to_string(kMigrationLock)});
    writer_.script("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    auto current = writer_.query("SELECT MAX(version) FROM schema_version", {});
    // MAX over an empty table is NULL, which stands for a database where no entry has run yet.
    std::int64_t version = current[0][0].is_null() ? 0 : current[0][0].as<std::int64_t>();
    const auto known = static_cast<std::int64_t>(std::size(kMigrations));
    if (version > known)
      throw StorageError(SQLITE_ERROR, "the database was made by a newer server (schema version " +
                                           std::to_string(version) + "); this server knows up to " +
                                           std::to_string(known));
    // The entry at index n leads from version n to n + 1. With three entries and version 1
    // recorded, those at index 1 and 2 run and version ends at 3. Putting an entry anywhere but at
    // the end would shift this numbering for existing databases.
    for (; version < known; ++version) writer_.script(kMigrations[version]);
    // Replaces whatever was recorded, so that the table holds a single row, also when there was
    // nothing to migrate.
    writer_.script("DELETE FROM schema_version");
    writer_.query("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(version)});
    writer_.commit();
  } catch (...) {
    writer_.rollback();
    throw;
  }
}

std::unique_ptr<PgConnection> PgStore::borrowReader() {
  {
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      // The server may have gone away while this reader lay idle. Its first SELECT outside a
      // transaction finds that out, and query() sends it once more on a new connection.
      auto reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return reader;
    }
  }
  // Opened on its first statement, so borrowing never waits for the network.
  return std::make_unique<PgConnection>(url_, true);
}

void PgStore::giveBack(std::unique_ptr<PgConnection> reader) {
  // Returning here destroys the reader and closes its connection. In the pool, its open
  // transaction would pass to the next borrower.
  if (reader->inTransaction()) return;
  std::lock_guard lock(readersMutex_);
  idleReaders_.push_back(std::move(reader));
}

}  // namespace orlavex::server
