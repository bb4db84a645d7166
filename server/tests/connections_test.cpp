// Connections per client address: one address cannot take every connection
// the server allows, behind a trusted proxy each forwarded client counts on
// its own, and sockets that never send a request are let go soon.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "support.hpp"

namespace orlavex::server::test {
namespace {

using namespace std::chrono_literals;

// A connection to the test server from another loopback address (all of 127/8 is this machine).
int connectFrom(const char* source, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    throw std::runtime_error("cannot connect from " + std::string(source));
  return fd;
}

// Sends one request and reads one answer (header and Content-Length body), leaving the connection open.
int answerStatus(int fd, const std::string& request) {
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (;;) {
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto at = got.find("Content-Length: ");
      const std::size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
      if (got.size() >= end + 4 + length) return std::stoi(got.substr(9, 3));
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return 0;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got.size() >= 12 ? std::stoi(got.substr(9, 3)) : 0;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

std::string profileRequest(const std::string& forwardedFor = "") {
  return "GET /api/users/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (forwardedFor.empty() ? std::string() : "X-Forwarded-For: " + forwardedFor + "\r\n") + "\r\n";
}

TEST(ConnectionsPerAddress, OneAddressHoldingItsShareLeavesOthersServedAndIdleSocketsGoSoon) {
  TestServer server([](Settings& s) {
    s.maxConnections = 64;
    s.maxConnectionsPerAddress = 8;
  });
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(connectLoopback(server.port()));
  const auto opened = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);

  // The same address is turned away at once, with a reason and when to try again.
  const auto refused = rawHttp(server.port(), "GET", "/api/users/me");
  expectError(refused, 429);
  EXPECT_EQ(refused.header("retry-after"), "5");
  // Another address is served as usual.
  const int other = connectFrom("127.0.0.2", server.port());
  EXPECT_EQ(answerStatus(other, profileRequest()), 401);
  ::close(other);

  // Sockets that never send a request are closed without waiting long.
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
  std::cout << "[ figures ] silent sockets closed after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count()
            << " ms\n";
  int status = 429;
  for (int attempt = 0; attempt < 50 && status == 429; ++attempt) {
    status = rawHttp(server.port(), "GET", "/api/users/me").status;
    if (status == 429) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 401);
}

TEST(ConnectionsPerAddress, BehindATrustedProxyEachForwardedClientCountsOnItsOwn) {
  TestServer server([](Settings& s) {
    s.maxConnectionsPerAddress = 2;
    s.trustedProxies = {"127.0.0.1"};
  });
  // The proxy itself holds more connections than one address may: it speaks for many clients.
  std::vector<int> proxy;
  for (int i = 0; i < 6; ++i) proxy.push_back(connectLoopback(server.port()));
  // Two kept-alive connections carry requests for one client ...
  EXPECT_EQ(answerStatus(proxy[0], profileRequest("203.0.113.7")), 401);
  EXPECT_EQ(answerStatus(proxy[1], profileRequest("198.51.100.1, 203.0.113.7")), 401);
  // ... so a third is refused for that client, and the connection stays usable for others.
  EXPECT_EQ(answerStatus(proxy[2], profileRequest("203.0.113.7")), 429);
  EXPECT_EQ(answerStatus(proxy[2], profileRequest("203.0.113.8")), 401);
  EXPECT_EQ(answerStatus(proxy[3], profileRequest("203.0.113.8")), 401);
  EXPECT_EQ(answerStatus(proxy[4], profileRequest("203.0.113.8")), 429);
  // A connection that moves on to another client frees its place.
  EXPECT_EQ(answerStatus(proxy[0], profileRequest("203.0.113.9")), 401);
  EXPECT_EQ(answerStatus(proxy[5], profileRequest("203.0.113.7")), 401);
  // An address that is not a trusted proxy cannot claim to be someone else.
  const int direct = connectFrom("127.0.0.2", server.port());
  EXPECT_EQ(answerStatus(direct, profileRequest("203.0.113.50")), 401);
  const int second = connectFrom("127.0.0.2", server.port());
  const int third = connectFrom("127.0.0.2", server.port());
  EXPECT_EQ(answerStatus(third, ""), 429);  // turned away as it connects
  for (int fd : proxy) ::close(fd);
  for (int fd : {direct, second, third}) ::close(fd);
}

}  // namespace
}  // namespace orlavex::server::test
