// The server's records on a PostgreSQL server instead of its SQLite file, so
// several server processes can share them: connections that notice a server
// restart and are replaced, the schema and its versioned migrations, and the
// statements the stores write (with ?N placeholders) run as $N queries.
#pragma once

#include <pqxx/pqxx>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orlavex::server {

// True for the database locations that name a PostgreSQL server.
bool isPostgresUrl(std::string_view location);
// The location as it may be logged: any password in it replaced by ***.
std::string redactedUrl(const std::string& url);
// SQL written with ?N (or bare ?) placeholders rewritten to PostgreSQL's $N,
// leaving quoted text and identifiers alone.
std::string postgresPlaceholders(std::string_view sql);

// One connection to the server. A connection that broke (the server restarted
// or went away) is dropped and opened again on its next use; a statement that
// hit it fails as unavailable, except a read outside a transaction, which is
// safe to send again and is retried once on the new connection. The stores'
// statements are few and fixed, so each is prepared on the connection the
// first time it runs there and only executed afterwards: PostgreSQL parses
// and plans it once per connection instead of on every request.
class PgConnection {
 public:
  PgConnection(std::string url, bool readOnly);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  pqxx::result query(const std::string& sql, const std::vector<std::optional<std::string>>& params);
  void script(std::string_view sql);
  void begin();
  void commit();
  void rollback() noexcept;
  bool inTransaction() const { return tx_ != nullptr || lostTransaction_; }
  std::int64_t changes() const { return changes_; }

 private:
  pqxx::connection& open();
  void drop() noexcept;
  // The name `sql` is prepared under on this connection, or empty when the
  // connection already holds as many as it keeps (text built per call).
  const std::string& preparedName(pqxx::connection& conn, const std::string& sql);
  [[noreturn]] void fail(const std::exception& e, bool lost);

  std::string url_;
  bool readOnly_;
  std::unique_ptr<pqxx::connection> conn_;
  std::unique_ptr<pqxx::work> tx_;
  bool lostTransaction_ = false;  // the open transaction's connection broke
  std::int64_t changes_ = 0;
  std::unordered_map<std::string, std::string> prepared_;  // statement text -> name, for conn_ only
};

// A statement prepared on a connection: bound, then run whole at its first
// step; the rows are read from the result afterwards.
class PgQuery {
 public:
  PgQuery(PgConnection& conn, std::string sql) : conn_(conn), sql_(std::move(sql)) {}
  void bind(int index, std::optional<std::string> value);
  bool step();
  bool isNull(int col) const { return row().at(col).is_null(); }
  std::string text(int col) const;
  std::string_view textView(int col) const;  // valid while this query's result is
  std::int64_t integer(int col) const;

 private:
  pqxx::row row() const;
  PgConnection& conn_;
  std::string sql_;
  std::vector<std::optional<std::string>> params_;
  std::optional<pqxx::result> result_;
  std::size_t next_ = 0;
};

// The writing connection (used from the application strand only) and a pool
// of read-only connections that requests which only read borrow on their own
// threads, one each, as many as the server runs at once.
class PgStore {
 public:
  explicit PgStore(const std::string& url);
  PgConnection& writer() { return writer_; }
  std::unique_ptr<PgConnection> borrowReader();
  void giveBack(std::unique_ptr<PgConnection> reader);
  const std::string& shownUrl() const { return shownUrl_; }

 private:
  void migrate();

  std::string url_;
  std::string shownUrl_;
  PgConnection writer_;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<PgConnection>> idleReaders_;
};

}  // namespace orlavex::server
