// Several server processes behind one load balancer share their hubs through a
// Redis publish/subscribe channel: what one process's hub sends to a plan's
// members, or a sign-out that must close a user's connections, is published
// once and every other process applies it to the connections it holds.
//
// Delivery is at most once, like the hub itself: a message published while a
// process is reconnecting to Redis is not replayed (clients rejoin and reload
// on reconnect, and a revoked session is refused on its next message anyway).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orlavex::server {

class HubBackplane {
 public:
  // Called on the backplane's own thread with each message another process published.
  using Deliver = std::function<void(std::string message)>;

  virtual ~HubBackplane() = default;
  // Never throws: a message that cannot be published is logged and dropped.
  virtual void publish(const std::string& message) = 0;
  // Stops the receiving thread (also done by the destructor).
  virtual void stop() = 0;
};

struct RedisAddress {
  std::string host;
  int port = 6379;
};

// Reads redis://HOST[:PORT][/] (an IPv6 host in brackets); false when malformed.
bool parseRedisUrl(const std::string& url, RedisAddress& out);

// Connects to Redis (throws when it cannot be reached at start) and starts
// receiving; a connection lost later is made again in the background.
std::unique_ptr<HubBackplane> connectRedisBackplane(const RedisAddress& address, HubBackplane::Deliver deliver);

}  // namespace orlavex::server
