/*
 * Serves canned answers from a background thread, one connection at a time. A test registers
 * answers by path, points the client at url() and afterwards reads requests(). The answers and the
 * request log are shared between the test's thread and the server's, so both are used under one
 * mutex.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the updater's tests: fixed answers
// by path, with the faults a real release host can show (no length, a body
// cut short, a connection dropped mid-body), and a count of what was asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlavex::test_support {

class LoopbackHttpServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    // Without it the client can tell the end of the body only by the connection closing.
    bool sendLength = true;              // Content-Length header
    // Content-Length still names the full size: a body of 100 with cutAfter 40 announces 100,
    // sends 40 and closes.
    std::optional<std::size_t> cutAfter;  // close after this many body bytes
  };

  LoopbackHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the port is known and the members that serve() uses are constructed.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() { stop(); }

  // Stops answering: later connections are refused.
  void stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopped_.exchange(true)) return;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopped_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      // Accepting fails once stop() has shut the listener down, which ends the thread.
      if (client < 0) return;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string request;
    char buffer[4096];
    // The blank line ends the request's head; a single read may bring only part of it.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.find(' ', firstSpace + 1);
    // "GET /a.json HTTP/1.1" has spaces at 3 and 11, so this takes 7 characters from 4: "/a.json".
    const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    Answer answer{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      // Copied under the lock, so the slow sending happens without it.
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
    if (answer.sendLength) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "\r\n";
    sendAll(client, head);
    const std::size_t count = answer.cutAfter ? std::min(*answer.cutAfter, answer.body.size()) : answer.body.size();
    // In several writes, so that the client sees more than one chunk.
    for (std::size_t sent = 0; sent < count; sent += 16384)
      sendAll(client, answer.body.substr(sent, std::min<std::size_t>(16384, count - sent)));
  }

  static void sendAll(int client, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
      // up into an error instead of a SIGPIPE that would end the test program.
      const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace orlavex::test_support
