// The network server: an HTTP listener, one session per connection on its own
// strand, the hub's WebSocket connections, and the application strand that
// runs every request against the App. No Boost header leaks out of here.
#pragma once

#include <csignal>

#include <cstdint>
#include <memory>
#include <string>

#include "settings.hpp"

namespace orlavex::server {

class App;

class Server {
 public:
  explicit Server(Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket and starts the network threads.
  void start();
  std::uint16_t port() const;
  std::string baseUrl() const;
  // Blocks SIGINT and SIGTERM in the calling thread (and so in every thread
  // started after it) and returns them for runUntilSignalled.
  static sigset_t blockStopSignals();
  // Waits until one of `stopSignals` arrives, then stops.
  void runUntilSignalled(const sigset_t& stopSignals);
  void stop();

  App& app();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orlavex::server
