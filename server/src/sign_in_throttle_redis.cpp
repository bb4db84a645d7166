// Sign-in counts shared by several server processes, kept in Redis: per
// account, per address and per account and address one sorted set of
// failures and one of attempts under way, scored by Redis's own clock so that processes on different
// machines agree on the window. Each step is one script, so two processes
// checking the same account at once cannot both slip under the limit.
#include <hiredis/hiredis.h>

#include <array>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "hub_backplane.hpp"
#include "redis_handles.hpp"
#include "sign_in_throttle.hpp"

namespace orlavex::server {

namespace {

// A reservation whose process died before finishing it stops counting after this.
constexpr long long kAttemptLifetimeMs = 120 * 1000;
// A Redis that does not answer within this holds the application up no longer.
constexpr timeval kTimeout{0, 500 * 1000};
// After Redis failed to answer, sign-ins are counted locally this long before it is asked again.
constexpr auto kRetryDelay = std::chrono::seconds(5);

// KEYS: account failures, account attempts, address failures, address attempts,
//       account-and-address failures, account-and-address attempts.
// ARGV: window ms, account limit, address limit, attempt name, attempt lifetime ms,
//       "1" when the account is counted, "1" when the address is, "1" when the
//       account's own limit applies (not an address it recently signed in from).
// The account-and-address pair is held to the account limit when both are counted.
// Answers 0 (reserved) or the whole seconds to wait.
constexpr const char* kBegin = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local window = tonumber(ARGV[1])
local lifetime = tonumber(ARGV[5])
local function wait(failures, attempts, limit)
  redis.call('ZREMRANGEBYSCORE', failures, '-inf', now - window)
  redis.call('ZREMRANGEBYSCORE', attempts, '-inf', now - lifetime)
  local failed = redis.call('ZCARD', failures)
  local pending = redis.call('ZCARD', attempts)
  local used = failed + pending
  if used < limit then return 0 end
  if pending >= limit then return 1 end
  local freedBy = redis.call('ZRANGE', failures, used - limit, used - limit, 'WITHSCORES')
  local w = math.floor((tonumber(freedBy[2]) + window - now) / 1000) + 1
  if w < 1 then w = 1 end
  return w
end
local account = ARGV[6] == '1'
local address = ARGV[7] == '1'
local pair = account and address
local w = 0
if account and ARGV[8] == '1' then w = math.max(w, wait(KEYS[1], KEYS[2], tonumber(ARGV[2]))) end
if address then w = math.max(w, wait(KEYS[3], KEYS[4], tonumber(ARGV[3]))) end
if pair then w = math.max(w, wait(KEYS[5], KEYS[6], tonumber(ARGV[2]))) end
if w > 0 then return w end
local function reserve(attempts)
  redis.call('ZADD', attempts, now, ARGV[4])
  redis.call('PEXPIRE', attempts, lifetime)
end
if account then reserve(KEYS[2]) end
if address then reserve(KEYS[4]) end
if pair then reserve(KEYS[6]) end
return 0
)LUA";

// KEYS as above. ARGV: window ms, attempt name, "1" when it failed, account counted, address counted.
// A success clears the failures of the account from that address, nothing else.
constexpr const char* kFinish = R"LUA(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local window = tonumber(ARGV[1])
local failed = ARGV[3] == '1'
local function settle(failures, attempts, clearOnSuccess)
  redis.call('ZREM', attempts, ARGV[2])
  if failed then
    redis.call('ZADD', failures, now, ARGV[2])
    redis.call('PEXPIRE', failures, window)
  elseif clearOnSuccess then
    redis.call('DEL', failures)
  end
end
if ARGV[4] == '1' then settle(KEYS[1], KEYS[2], false) end
if ARGV[5] == '1' then settle(KEYS[3], KEYS[4], false) end
if ARGV[4] == '1' and ARGV[5] == '1' then settle(KEYS[5], KEYS[6], true) end
return 0
)LUA";

class RedisSignInCounts final : public SharedSignInCounts {
 public:
  RedisSignInCounts(const RedisAddress& address, const SignInThrottle::Limits& limits, std::string prefix)
      : address_(address),
        prefix_(std::move(prefix)),
        connection_(address.host, address.port, kTimeout, kRetryDelay),
        windowMs_(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limits.window).count())),
        perAccount_(std::to_string(limits.perAccount)),
        perAddress_(std::to_string(limits.perAddress)) {
    if (!connection_.connect())
      throw std::runtime_error("cannot reach Redis at " + address_.host + ":" + std::to_string(address_.port) +
                               " for the sign-in counts");
  }

  std::optional<int> begin(const std::string& account, const std::string& address, bool knownAddress,
                           const std::string& attempt) override {
    const auto keys = keysFor(account, address);
    const std::string lifetime = std::to_string(kAttemptLifetimeMs);
    const char* argv[] = {"EVAL", kBegin, "6", keys[0].c_str(), keys[1].c_str(), keys[2].c_str(), keys[3].c_str(),
                          keys[4].c_str(), keys[5].c_str(), windowMs_.c_str(), perAccount_.c_str(),
                          perAddress_.c_str(), attempt.c_str(), lifetime.c_str(), account.empty() ? "0" : "1",
                          address.empty() ? "0" : "1", knownAddress ? "0" : "1"};
    const auto reply = connection_.run(argv, std::size(argv));
    if (!reply || reply->type != REDIS_REPLY_INTEGER) return std::nullopt;
    return static_cast<int>(reply->integer);
  }

  bool finish(const std::string& account, const std::string& address, const std::string& attempt,
              bool failed) override {
    const auto keys = keysFor(account, address);
    const char* argv[] = {"EVAL", kFinish, "6", keys[0].c_str(), keys[1].c_str(), keys[2].c_str(), keys[3].c_str(),
                          keys[4].c_str(), keys[5].c_str(), windowMs_.c_str(), attempt.c_str(), failed ? "1" : "0", account.empty() ? "0" : "1",
                          address.empty() ? "0" : "1"};
    const auto reply = connection_.run(argv, std::size(argv));
    return reply && reply->type == REDIS_REPLY_INTEGER;
  }

 private:
  std::array<std::string, 6> keysFor(const std::string& account, const std::string& address) const {
    const std::string a = prefix_ + ":account:" + account;
    const std::string b = prefix_ + ":address:" + address;
    // The address cannot hold a newline, so the pair's name is unambiguous.
    const std::string c = prefix_ + ":pair:" + address + "\n" + account;
    return {a + ":failed", a + ":pending", b + ":failed", b + ":pending", c + ":failed", c + ":pending"};
  }

  RedisAddress address_;
  std::string prefix_;
  redis::CommandConnection connection_;
  std::string windowMs_;
  std::string perAccount_;
  std::string perAddress_;
};

}  // namespace

std::unique_ptr<SharedSignInCounts> connectRedisSignInCounts(const RedisAddress& address,
                                                             const SignInThrottle::Limits& limits,
                                                             const std::string& prefix) {
  return std::make_unique<RedisSignInCounts>(address, limits, prefix);
}

}  // namespace orlavex::server
