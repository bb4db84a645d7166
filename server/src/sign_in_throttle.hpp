// Slows down password guessing. Failed sign-ins are counted per account and
// per client address over a sliding window; past the limit further attempts
// are refused at once, before any password hash is spent, until the oldest
// failure leaves the window. Attempts still being checked count as failures
// until they finish, so a burst of parallel guesses cannot slip past the
// limit while the hashes run. Unknown addresses are counted like real ones,
// so the answers do not tell which accounts exist.
//
// Used only on the application strand; it has no lock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace orlavex::server {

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
  // not counted). Answers 0 when the attempt may go ahead (finish() must
  // follow), else the whole seconds to wait before trying again.
  int begin(const std::string& account, const std::string& address, Clock::time_point now);
  // Ends a reserved attempt. A success clears the account's failures.
  void finish(const std::string& account, const std::string& address, bool failed, Clock::time_point now);

  std::size_t trackedKeys() const { return accounts_.size() + addresses_.size(); }

 private:
  struct Entry {
    std::deque<Clock::time_point> failures;  // oldest first
    int pending = 0;
  };
  using Table = std::unordered_map<std::string, Entry>;

  int waitSeconds(Table& table, const std::string& key, int limit, Clock::time_point now);
  void settle(Table& table, const std::string& key, bool failed, bool clearOnSuccess, Clock::time_point now);
  void forgetExpired(Entry& e, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  Limits limits_;
  Table accounts_;
  Table addresses_;
  std::size_t sinceSweep_ = 0;
};

}  // namespace orlavex::server
