// A real server on a free loopback port with a fresh data directory, and a
// tiny blocking HTTP client to talk to it. With ORLAVEX_TEST_POSTGRES_URL set
// (a PostgreSQL maintenance database, see processes/with_postgres.mjs) each
// server keeps its records in a fresh PostgreSQL database of its own instead.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app.hpp"
#include "server.hpp"
#include "settings.hpp"

namespace orlavex::server::test {

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  nlohmann::json json() const;
  std::string header(const std::string& lowerName) const;
};

struct Account {
  std::string id;
  std::string email;
  std::string password;
  std::string accessToken;
  std::string refreshToken;
  nlohmann::json user;
};

inline constexpr const char* kPassword = "Passw0rd!";

// A TCP connection to the loopback port, or -1 when none could be made.
int connectLoopback(std::uint16_t port, int receiveBuffer = 0);

// The body of an answer sent with Transfer-Encoding: chunked; throws when it was cut short.
std::string dechunked(const std::string& framed);

// One HTTP/1.1 request over a fresh loopback connection ("Connection: close"),
// `body` sent as it is; the whole answer is read.
Reply rawHttp(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
              const std::map<std::string, std::string>& headers = {});

class TestServer {
 public:
  // `adjust` changes the settings; `prepare` sees the application before the network threads start.
  explicit TestServer(const std::function<void(Settings&)>& adjust = {},
                      const std::function<void(AppContext&)>& prepare = {});
  ~TestServer();

  // Sends `body` as it is, with the given headers added to Host and Connection: close.
  Reply raw(const std::string& method, const std::string& target, const std::string& body = "",
            const std::map<std::string, std::string>& headers = {});
  Reply call(const std::string& method, const std::string& target, const std::string& token = "",
             const nlohmann::json& body = nullptr);
  Reply get(const std::string& target, const std::string& token = "") { return call("GET", target, token); }
  Reply post(const std::string& target, const std::string& token = "", const nlohmann::json& body = nlohmann::json::object()) {
    return call("POST", target, token, body);
  }

  Account registerUser(const std::string& displayName, const std::string& email);
  Account login(const std::string& email, const std::string& password = kPassword);

  Database& db() { return server_->app().context().db; }
  App& app() { return server_->app(); }
  const std::string& dataDir() const { return dataDir_; }
  // Where passages come from without a Bible file of their own, open for
  // writing: the server's own database on SQLite; with PostgreSQL, the data
  // directory's SQLite file (the records' server keeps no verses).
  Database& ownVerses();
  // The PostgreSQL database this server uses, or empty on SQLite.
  const std::string& postgresUrl() const { return postgresUrl_; }
  std::uint16_t port() const { return server_->port(); }

 private:
  std::string dataDir_;
  std::string postgresUrl_;
  std::string postgresName_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<Database> versesWriter_;
};

// The PostgreSQL maintenance database the suites run against, or empty for SQLite.
std::string testPostgresUrl();

// Asserts the refusal body every failure carries.
void expectError(const Reply& reply, int status);

}  // namespace orlavex::server::test
