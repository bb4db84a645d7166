#include "support.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <pqxx/pqxx>

#include "util.hpp"

namespace orlavex::server::test {

nlohmann::json Reply::json() const {
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string testPostgresUrl() {
  const char* url = std::getenv("ORLAVEX_TEST_POSTGRES_URL");
  return url ? url : "";
}

namespace {

// The URL with its database name replaced.
std::string withDatabase(const std::string& url, const std::string& name) {
  const auto query = url.find('?');
  const auto slash = url.rfind('/', query == std::string::npos ? url.size() : query);
  return url.substr(0, slash + 1) + name + (query == std::string::npos ? "" : url.substr(query));
}

void onMaintenanceDatabase(const std::string& sql) {
  pqxx::connection conn(testPostgresUrl());
  pqxx::nontransaction(conn).exec(sql);
}

}  // namespace

TestServer::TestServer(const std::function<void(Settings&)>& adjust, const std::function<void(AppContext&)>& prepare) {
  char tmpl[] = "/tmp/orlavex-server-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dataDir_ = tmpl;
  if (!testPostgresUrl().empty()) {
    postgresName_ = "orlavex_test_" + toLower(randomToken(9));
    for (char& c : postgresName_)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    onMaintenanceDatabase("CREATE DATABASE " + postgresName_);
    postgresUrl_ = withDatabase(testPostgresUrl(), postgresName_);
  }
  Settings s;
  s.listenHost = "127.0.0.1";
  s.listenPort = 0;
  s.dataDir = dataDir_ + "/data";
  s.webRoot = "";
  s.threads = 2;
  s.database = postgresUrl_;
  // Every test client registers from the loopback address; the registration
  // throttle has tests of its own that lower this again.
  s.registrationsPerAddress = 10000;
  if (adjust) adjust(s);
  server_ = std::make_unique<Server>(s);
  if (prepare) prepare(server_->app().context());
  server_->start();
}

Database& TestServer::ownVerses() {
  if (postgresUrl_.empty()) return db();
  if (!versesWriter_) versesWriter_ = std::make_unique<Database>(dataDir_ + "/data/orlavex-server.db");
  return *versesWriter_;
}

TestServer::~TestServer() {
  versesWriter_.reset();
  server_.reset();
  if (!postgresName_.empty()) {
    try {
      onMaintenanceDatabase("DROP DATABASE IF EXISTS " + postgresName_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // Left for the private server's folder to take away.
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

Reply TestServer::raw(const std::string& method, const std::string& target, const std::string& body,
                      const std::map<std::string, std::string>& headers) {
  return rawHttp(port(), method, target, body, headers);
}

int connectLoopback(std::uint16_t port, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string dechunked(const std::string& framed) {
  std::string body;
  std::size_t pos = 0;
  for (;;) {
    const auto eol = framed.find("\r\n", pos);
    if (eol == std::string::npos) throw std::runtime_error("a chunked answer ended early");
    const std::size_t size = std::stoul(framed.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) return body;
    if (eol + 2 + size + 2 > framed.size()) throw std::runtime_error("a chunked answer ended early");
    body.append(framed, eol + 2, size);
    pos = eol + 2 + size + 2;
  }
}

Reply rawHttp(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
              const std::map<std::string, std::string>& headers) {
  const int fd = connectLoopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to the test server");
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buf[8192];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<std::size_t>(n));
  ::close(fd);

  Reply reply;
  const auto headerEnd = response.find("\r\n\r\n");
  if (response.size() < 12 || headerEnd == std::string::npos) throw std::runtime_error("no HTTP answer");
  reply.status = std::stoi(response.substr(9, 3));
  std::size_t pos = response.find("\r\n") + 2;
  while (pos < headerEnd) {
    const auto eol = response.find("\r\n", pos);
    const auto line = response.substr(pos, eol - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      // A repeated header is kept joined, so a test sees duplicates a browser would refuse.
      auto& value = reply.headers[toLower(line.substr(0, colon))];
      value += (value.empty() ? "" : ", ") + trim(line.substr(colon + 1));
    }
    pos = eol + 2;
  }
  reply.body = response.substr(headerEnd + 4);
  if (reply.header("transfer-encoding").find("chunked") != std::string::npos) reply.body = dechunked(reply.body);
  return reply;
}

Reply TestServer::call(const std::string& method, const std::string& target, const std::string& token,
                       const nlohmann::json& body) {
  std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return raw(method, target, body.is_null() ? "" : body.dump(), headers);
}

Account TestServer::registerUser(const std::string& displayName, const std::string& email) {
  const auto r = post("/api/auth/register", "", {{"email", email}, {"password", kPassword}, {"displayName", displayName}});
  if (r.status != 200) throw std::runtime_error("registration failed: " + r.body);
  const auto j = r.json();
  return {j["user"]["id"], email, kPassword, j["accessToken"], j["refreshToken"], j["user"]};
}

Account TestServer::login(const std::string& email, const std::string& password) {
  const auto r = post("/api/auth/login", "", {{"email", email}, {"password", password}});
  if (r.status != 200) throw std::runtime_error("login failed: " + r.body);
  const auto j = r.json();
  return {j["user"]["id"], email, password, j["accessToken"], j["refreshToken"], j["user"]};
}

void expectError(const Reply& reply, int status) {
  EXPECT_EQ(reply.status, status) << reply.body;
  const auto j = reply.json();
  ASSERT_TRUE(j.is_object()) << reply.body;
  EXPECT_TRUE(j.contains("title") && j["title"].is_string() && !j["title"].get<std::string>().empty()) << reply.body;
  EXPECT_TRUE(j.contains("description") && j["description"].is_string() &&
              j["description"].get<std::string>().size() > 10)
      << reply.body;
}

}  // namespace orlavex::server::test
