// Slows down password guessing. Failed sign-ins are counted per account, per
// account and client address together, and per client address over a sliding
// window; past a limit further attempts are refused at once, before any
// password hash is spent, until the oldest failure leaves the window.
//
// Guessing must not lock the owner out: the account's own limit (which stops
// guesses spread over many addresses) does not apply to an address the
// account recently signed in from. Such an address is held only by the limit
// of its own failures on the account and its overall one, so failures from
// elsewhere never block it. Attempts still being checked count as failures
// until they finish, so a burst of parallel guesses cannot slip past the
// limit while the hashes run. Unknown addresses are counted like real ones,
// so the answers do not tell which accounts exist.
//
// Several server processes behind one load balancer count together: with
// shared counts configured (Redis), every attempt is counted there, so a
// guesser gains nothing by spreading attempts over the processes. When the
// shared counts cannot be reached the process counts on its own meanwhile,
// which still limits guessing.
//
// Used only on the application strand; it has no lock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orlavex::server {

struct RedisAddress;

// Failures and attempts under way kept where every server process sees them.
// The same rules as SignInThrottle's own tables, timed by the shared store's
// clock. Each answers nullopt (or false) when the store cannot be reached.
class SharedSignInCounts {
 public:
  virtual ~SharedSignInCounts() = default;
  // `attempt` names the reservation; finish() is given the same name.
  // `knownAddress`: the account's own limit is not applied (it still counts).
  virtual std::optional<int> begin(const std::string& account, const std::string& address, bool knownAddress,
                                   const std::string& attempt) = 0;
  virtual bool finish(const std::string& account, const std::string& address, const std::string& attempt,
                      bool failed) = 0;
};

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    int perAccount = 10;
    int perAddress = 50;
    Clock::duration window = std::chrono::minutes(15);
  };

  explicit SignInThrottle(Limits limits) : limits_(limits) {}

  // Reserves an attempt for `account` from `address` (either may be empty:
  // not counted). `knownAddress` when the account recently signed in from
  // this address. Answers 0 when the attempt may go ahead (finish() must
  // follow), else the whole seconds to wait before trying again.
  int begin(const std::string& account, const std::string& address, bool knownAddress, Clock::time_point now);
  // Ends a reserved attempt. A success clears the failures of the account from
  // that address only: it says nothing about guesses made elsewhere.
  void finish(const std::string& account, const std::string& address, bool failed, Clock::time_point now);

  std::size_t trackedKeys() const { return accounts_.size() + addresses_.size() + pairs_.size(); }

  // From now on attempts are counted in `shared` (kept by the throttle).
  void shareThrough(std::unique_ptr<SharedSignInCounts> shared) { shared_ = std::move(shared); }
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    std::deque<Clock::time_point> failures;  // oldest first
    int pending = 0;
  };
  using Table = std::unordered_map<std::string, Entry>;

  int beginLocally(const std::string& account, const std::string& address, bool knownAddress, Clock::time_point now);
  void finishLocally(const std::string& account, const std::string& address, bool failed, Clock::time_point now);
  int waitSeconds(Table& table, const std::string& key, int limit, Clock::time_point now);
  void settle(Table& table, const std::string& key, bool failed, bool clearOnSuccess, Clock::time_point now);
  void forgetExpired(Entry& e, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  Limits limits_;
  Table accounts_;
  Table addresses_;
  Table pairs_;  // account and address together
  std::size_t sinceSweep_ = 0;
  std::unique_ptr<SharedSignInCounts> shared_;
  // Reservations under way by account and address: the shared attempt's
  // name, or "" for one counted locally (the shared store was unreachable).
  std::unordered_map<std::string, std::vector<std::string>> inFlight_;
  bool reportedUnreachable_ = false;
};

// Counts in the Redis at `address` (the hub backplane's) under keys that
// begin with `prefix` (one per throttle). Throws when it cannot be reached at
// start; later outages fall back as described above.
std::unique_ptr<SharedSignInCounts> connectRedisSignInCounts(const RedisAddress& address,
                                                             const SignInThrottle::Limits& limits,
                                                             const std::string& prefix = "orlavex:sign-in");

}  // namespace orlavex::server
