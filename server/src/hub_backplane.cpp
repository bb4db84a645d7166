// The Redis backplane of the hub: one connection publishes (from the
// application strand, under a lock), another subscribes on a thread of its own
// and hands every message to the hub. Both reconnect when Redis goes away.
// Beside it, the users' live connections over all processes, one sorted set
// per user scored by Redis's own clock.
#include "hub_backplane.hpp"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "redis_handles.hpp"

namespace orlavex::server {

namespace {

// Redis sends a published message to each subscriber of the channel, this process's own
// subscription included, so the hub also gets back what it published and has to tell it apart.
constexpr const char* kChannel = "orlavex:hub";
constexpr auto kReconnectDelay = std::chrono::milliseconds(500);
constexpr timeval kConnectTimeout{2, 0};

using redis::Context;
using redis::Reply;

// hiredis returns null only when it cannot allocate; other failures come back as a context with
// `err` set. The text is copied out before the context is freed, and both cases end as null with
// `error` filled.
Context connect(const RedisAddress& address, std::string& error) {
  Context c(redisConnectWithTimeout(address.host.c_str(), address.port, kConnectTimeout));
  if (!c) {
    error = "out of memory";
    return nullptr;
  }
  if (c->err) {
    error = c->errstr;
    return nullptr;
  }
  return c;
}

// Two connections are needed because a subscribed one accepts no PUBLISH. The publisher is guarded
// by publishMutex_. The subscriber's context belongs to the receiving thread, and only its
// descriptor is shared, under subscriberMutex_, so that stop() can interrupt a read.
class RedisBackplane final : public HubBackplane {
 public:
  // Both connections are made before the thread starts, so a failure here throws with no thread
  // left to join.
  RedisBackplane(const RedisAddress& address, Deliver deliver) : address_(address), deliver_(std::move(deliver)) {
    std::string error;
    publisher_ = connect(address_, error);
    if (!publisher_) throw std::runtime_error("cannot reach Redis at " + address_.host + ":" + std::to_string(address_.port) + ": " + error);
    auto subscriber = subscribe(error);
    if (!subscriber) throw std::runtime_error("cannot subscribe on Redis: " + error);
    receiver_ = std::thread([this, first = std::move(subscriber)]() mutable { receive(std::move(first)); });
  }

  ~RedisBackplane() override { stop(); }

  void publish(const std::string& message) override {
    std::lock_guard lock(publishMutex_);
    // A connection that dropped while idle shows its failure only when a command is sent, so the
    // second attempt repeats the message on a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!publisher_) {
        std::string error;
        publisher_ = connect(address_, error);
        if (!publisher_) continue;
      }
      // %b takes a pointer and a length, so the payload may hold any bytes, zeros included.
      Reply reply(static_cast<redisReply*>(
          redisCommand(publisher_.get(), "PUBLISH %s %b", kChannel, message.data(), message.size())));
      if (reply && reply->type != REDIS_REPLY_ERROR) return;
      publisher_.reset();  // broken or refused: a fresh connection on the next attempt
    }
    std::cerr << "orlavex-server: the hub could not publish to Redis; other processes miss one event\n";
  }

  void stop() override {
    // Only the first call does the work, so the destructor may follow an explicit stop(). The flag
    // is set before the lock is taken: the receiver either has its descriptor stored for the
    // shutdown below or sees the flag when it comes to store it.
    if (stopping_.exchange(true)) return;
    {
      // Wakes the receiver from its blocking read.
      std::lock_guard lock(subscriberMutex_);
      // Shut down, not closed: the descriptor still belongs to the receiver's context, which
      // closes it when freed.
      if (subscriberFd_ >= 0) ::shutdown(subscriberFd_, SHUT_RDWR);
    }
    // The lock is released by now, since the receiver takes it once more on its way out. Called
    // from within deliver_, this would be a thread joining itself.
    if (receiver_.joinable()) receiver_.join();
  }

 private:
  // The confirmation of SUBSCRIBE is consumed here, so the receive loop starts with the messages
  // that follow it.
  Context subscribe(std::string& error) {
    auto c = connect(address_, error);
    if (!c) return nullptr;
    Reply reply(static_cast<redisReply*>(redisCommand(c.get(), "SUBSCRIBE %s", kChannel)));
    if (!reply || reply->type == REDIS_REPLY_ERROR) {
      error = reply ? std::string(reply->str, reply->len) : std::string(c->errstr);
      return nullptr;
    }
    return c;
  }

  // A null subscriber means the connection is lost: the loop pauses, subscribes again and logs
  // just the first failed attempt of an outage.
  void receive(Context subscriber) {
    bool reported = false;
    while (!stopping_) {
      if (!subscriber) {
        std::this_thread::sleep_for(kReconnectDelay);
        if (stopping_) break;
        std::string error;
        subscriber = subscribe(error);
        if (!subscriber) {
          if (!reported) std::cerr << "orlavex-server: the hub lost Redis and keeps trying: " << error << "\n";
          reported = true;
          continue;
        }
        reported = false;
      }
      {
        // Storing the descriptor and checking the flag under one lock closes the gap in which
        // stop() could miss a new connection and leave the read below blocked for good.
        std::lock_guard lock(subscriberMutex_);
        subscriberFd_ = subscriber->fd;
        if (stopping_) break;
      }
      void* raw = nullptr;
      if (redisGetReply(subscriber.get(), &raw) != REDIS_OK) {
        // The descriptor is forgotten before the context closes it, all under the lock; otherwise
        // stop() could shut down a number the system had already given to something else.
        std::lock_guard lock(subscriberMutex_);
        subscriberFd_ = -1;
        subscriber.reset();
        continue;
      }
      Reply reply(static_cast<redisReply*>(raw));
      // ["message", channel, payload]
      if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 &&
          reply->element[0]->type == REDIS_REPLY_STRING && std::string(reply->element[0]->str) == "message" &&
          reply->element[2]->type == REDIS_REPLY_STRING)
        deliver_(std::string(reply->element[2]->str, reply->element[2]->len));
    }
    std::lock_guard lock(subscriberMutex_);
    subscriberFd_ = -1;
  }

  RedisAddress address_;
  Deliver deliver_;
  std::mutex publishMutex_;
  Context publisher_;
  std::mutex subscriberMutex_;
  int subscriberFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread receiver_;
};

// A connection entry not renewed for this long belongs to a process that is gone
// (the hub renews its entries at every keep-alive round, every few seconds).
constexpr long long kEntryLifetimeMs = 60 * 1000;
// A Redis that does not answer within this holds the hub up no longer; after a
// failure the hub counts on its own this long before asking again.
constexpr timeval kCountTimeout{0, 500 * 1000};
constexpr auto kCountRetryDelay = std::chrono::seconds(5);

// KEYS: the user's set. ARGV: lifetime ms, then "count", or "claim" with the entry and the limit.
constexpr const char* kCountScript = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - tonumber(ARGV[1]))
local held = redis.call('ZCARD', KEYS[1])
if ARGV[2] == 'count' then return held end
if held >= tonumber(ARGV[4]) then return 0 end
redis.call('ZADD', KEYS[1], now, ARGV[3])
redis.call('PEXPIRE', KEYS[1], ARGV[1])
return 1
)LUA";

// KEYS: one user's set per entry. ARGV: lifetime ms, then the entries in the same order.
constexpr const char* kRenewScript = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
for i, key in ipairs(KEYS) do
  redis.call('ZADD', key, now, ARGV[i + 1])
  redis.call('PEXPIRE', key, ARGV[1])
end
return #KEYS
)LUA";

// Each user has a sorted set whose members are entries and whose scores are the times of their
// last renewal. Redis runs a script as one step, so two processes cannot both take the last place.
// At time 100000 ms, scores up to 40000 are dropped first; with a limit of 16, a claim then
// succeeds at 15 remaining entries and fails at 16.
class RedisConnectionCounts final : public SharedConnectionCounts {
 public:
  explicit RedisConnectionCounts(const RedisAddress& address)
      : connection_(address.host, address.port, kCountTimeout, kCountRetryDelay) {
    if (!connection_.connect())
      throw std::runtime_error("cannot reach Redis at " + address.host + ":" + std::to_string(address.port) +
                               " for the hub's connection counts");
  }

  std::optional<std::size_t> count(const std::string& userId) override {
    const std::string key = keyFor(userId);
    // The "1" tells EVAL that one key follows; the rest becomes ARGV. The pointers are borrowed,
    // so the strings must outlive the call.
    const char* argv[] = {"EVAL", kCountScript, "1", key.c_str(), lifetime_.c_str(), "count"};
    const auto reply = connection_.run(argv, std::size(argv));
    if (!reply || reply->type != REDIS_REPLY_INTEGER) return std::nullopt;
    return static_cast<std::size_t>(reply->integer);
  }

  // False means the limit is reached, nullopt that Redis gave no usable answer; callers must keep
  // the two apart.
  std::optional<bool> claim(const std::string& userId, const std::string& entry, std::size_t limit) override {
    const std::string key = keyFor(userId);
    const std::string max = std::to_string(limit);
    const char* argv[] = {"EVAL", kCountScript, "1", key.c_str(), lifetime_.c_str(), "claim", entry.c_str(), max.c_str()};
    const auto reply = connection_.run(argv, std::size(argv));
    if (!reply || reply->type != REDIS_REPLY_INTEGER) return std::nullopt;
    return reply->integer == 1;
  }

  // The reply is ignored: an entry that could not be removed lapses once nobody renews it.
  void release(const std::string& userId, const std::string& entry) override {
    const std::string key = keyFor(userId);
    const char* argv[] = {"ZREM", key.c_str(), entry.c_str()};
    connection_.run(argv, std::size(argv));
  }

  // Applies no limit, as these connections were already admitted. Two entries give EVAL, script,
  // 2, key1, key2, lifetime, entry1, entry2, so KEYS[i] pairs with ARGV[i + 1]. A user with
  // several connections simply has the key repeated.
  bool renew(const std::vector<std::pair<std::string, std::string>>& held) override {
    if (held.empty()) return true;
    std::vector<std::string> keys;
    keys.reserve(held.size());
    for (const auto& [userId, entry] : held) keys.push_back(keyFor(userId));
    const std::string keyCount = std::to_string(held.size());
    std::vector<const char*> argv = {"EVAL", kRenewScript, keyCount.c_str()};
    for (const auto& key : keys) argv.push_back(key.c_str());
    argv.push_back(lifetime_.c_str());
    for (const auto& [userId, entry] : held) argv.push_back(entry.c_str());
    const auto reply = connection_.run(argv.data(), argv.size());
    return reply && reply->type == REDIS_REPLY_INTEGER;
  }

 private:
  static std::string keyFor(const std::string& userId) { return "orlavex:hub:connections:" + userId; }

  redis::CommandConnection connection_;
  const std::string lifetime_ = std::to_string(kEntryLifetimeMs);
};

}  // namespace

bool parseRedisUrl(const std::string& url, RedisAddress& out) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find('/') != std::string::npos || rest.find('@') != std::string::npos) return false;
  std::string host;
  std::string port;
  if (rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
    }
  } else {
    // An IPv6 host without brackets fails: "::1" gives an empty host, and "fe80::1" gives the port
    // ":1", which is not all digits.
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (host.empty()) return false;
  RedisAddress parsed{host, 6379};
  // The last character tells "host:", which is refused, from "host", which keeps 6379. Five digits
  // at most keep atoi within range before the bounds are checked.
  if (!port.empty() || rest.back() == ':') {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    parsed.port = std::atoi(port.c_str());
    if (parsed.port < 1 || parsed.port > 65535) return false;
  }
  out = parsed;
  return true;
}

std::unique_ptr<HubBackplane> connectRedisBackplane(const RedisAddress& address, HubBackplane::Deliver deliver) {
  return std::make_unique<RedisBackplane>(address, std::move(deliver));
}

std::unique_ptr<SharedConnectionCounts> connectRedisConnectionCounts(const RedisAddress& address) {
  return std::make_unique<RedisConnectionCounts>(address);
}

}  // namespace orlavex::server
