// Several server processes behind one load balancer share their hubs through a
// Redis publish/subscribe channel: what one process's hub sends to a plan's
// members, or a sign-out that must close a user's connections, is published
// once and every other process applies it to the connections it holds.
//
// Delivery is at most once, like the hub itself: a message published while a
// process is reconnecting to Redis is not replayed (clients rejoin and reload
// on reconnect, and a revoked session is refused on its next message anyway).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Every process's live hub connections per user, so that the per-user limit
// holds for the whole deployment rather than for each process. An entry names
// one connection of one process; entries not renewed within a minute stop
// counting, so the connections of a process that died are forgotten. Each
// call answers nullopt (or does nothing) when the shared store cannot be
// reached; the hub then counts its own connections only.
class SharedConnectionCounts {
 public:
  virtual ~SharedConnectionCounts() = default;
  // The user's live connections over all processes.
  virtual std::optional<std::size_t> count(const std::string& userId) = 0;
  // Adds `entry` unless the user holds `limit` already (checked and added in one step).
  virtual std::optional<bool> claim(const std::string& userId, const std::string& entry, std::size_t limit) = 0;
  virtual void release(const std::string& userId, const std::string& entry) = 0;
  // Keeps (userId, entry) pairs counting; also adds back those an outage lost.
  virtual bool renew(const std::vector<std::pair<std::string, std::string>>& held) = 0;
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

// Counts in the Redis at `address`; throws when it cannot be reached at start.
std::unique_ptr<SharedConnectionCounts> connectRedisConnectionCounts(const RedisAddress& address);

}  // namespace orlavex::server
