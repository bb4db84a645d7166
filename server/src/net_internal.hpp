// Shared pieces of the two network translation units (HTTP and hub socket).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app.hpp"
#include "hub.hpp"

namespace orlavex::server::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Shared {
  Shared(App& a, const Settings& s, asio::strand<asio::io_context::executor_type> strand)
      : app(a), settings(s), appStrand(std::move(strand)) {}

  App& app;
  const Settings& settings;
  asio::strand<asio::io_context::executor_type> appStrand;
  // Fixed once the port is bound: the configured origins plus the server's own.
  std::vector<std::string> allowedOrigins;
  std::vector<std::string> ownOrigins;
  std::string pagePolicy;  // content-security policy of served pages
  std::atomic<std::size_t> connections{0};
  // Connections counted per client address, so that one address cannot take
  // every connection the server allows.
  std::mutex addressesMutex;
  std::unordered_map<std::string, std::size_t> perAddress;
};

// One counted connection: taken when a socket is accepted, given back when
// the last object holding the socket is gone (HTTP session, then hub socket).
// It also counts against one client address: the peer's, or for a trusted
// proxy's connection the client its latest request was forwarded for.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept
      : shared_(std::move(other.shared_)), address_(std::move(other.address_)) {
    other.address_.clear();
  }
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() {
    if (!shared_) return;
    claim("");
    shared_->connections.fetch_sub(1);
  }

  // Counts the connection against `address` instead of the one before (none
  // for ""). False, leaving it counted nowhere, when that address holds as
  // many connections as one address may.
  bool claim(const std::string& address) {
    if (address == address_) return true;
    std::lock_guard lock(shared_->addressesMutex);
    if (!address_.empty()) {
      auto it = shared_->perAddress.find(address_);
      if (it != shared_->perAddress.end() && --it->second == 0) shared_->perAddress.erase(it);
      address_.clear();
    }
    if (address.empty()) return true;
    auto& held = shared_->perAddress[address];
    if (held >= shared_->settings.maxConnectionsPerAddress) {
      if (held == 0) shared_->perAddress.erase(address);
      return false;
    }
    ++held;
    address_ = address;
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::string address_;
};

// Logs what escaped a handler; the message names no request data (tokens travel in addresses).
void logFailure(const char* where, const std::exception* e);

// Takes over an upgraded connection and runs it as a hub connection.
void startHubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, http::request<http::string_body> request,
                    Hub::Admission who, ConnectionSlot slot);

}  // namespace orlavex::server::net
