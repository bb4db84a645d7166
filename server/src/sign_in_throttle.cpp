#include "sign_in_throttle.hpp"

#include <algorithm>
#include <iostream>

#include "util.hpp"

namespace orlavex::server {

namespace {
constexpr std::size_t kSweepEvery = 1024;

std::string pairKey(const std::string& account, const std::string& address) {
  return account.empty() || address.empty() ? std::string() : account + '\n' + address;
}
}  // namespace

void SignInThrottle::forgetExpired(Entry& e, Clock::time_point now) const {
  while (!e.failures.empty() && e.failures.front() + limits_.window <= now) e.failures.pop_front();
}

int SignInThrottle::waitSeconds(Table& table, const std::string& key, int limit, Clock::time_point now) {
  if (key.empty()) return 0;
  auto it = table.find(key);
  if (it == table.end()) return limit > 0 ? 0 : 1;
  Entry& e = it->second;
  forgetExpired(e, now);
  const int used = static_cast<int>(e.failures.size()) + e.pending;
  if (used < limit) return 0;
  // Attempts under way alone fill the limit: they finish within a second or two.
  if (e.pending >= limit) return 1;
  // Enough of the oldest failures must leave the window to make room for one more.
  const auto& freedBy = e.failures[static_cast<std::size_t>(used - limit)];
  const auto wait = std::chrono::duration_cast<std::chrono::seconds>(freedBy + limits_.window - now).count() + 1;
  return static_cast<int>(std::max<long long>(1, wait));
}

int SignInThrottle::begin(const std::string& account, const std::string& address, bool knownAddress,
                          Clock::time_point now) {
  if (!shared_) return beginLocally(account, address, knownAddress, now);
  const std::string attempt = randomToken(12);
  std::string reservation;
  int wait = 0;
  if (const auto sharedWait = shared_->begin(account, address, knownAddress, attempt)) {
    wait = *sharedWait;
    reservation = attempt;
    reportedUnreachable_ = false;
  } else {
    if (!reportedUnreachable_)
      std::cerr << "orlavex-server: the shared sign-in counts cannot be reached; this process counts on its own meanwhile\n";
    reportedUnreachable_ = true;
    wait = beginLocally(account, address, knownAddress, now);
  }
  if (wait > 0) return wait;
  inFlight_[account + '\n' + address].push_back(reservation);
  return 0;
}

void SignInThrottle::finish(const std::string& account, const std::string& address, bool failed,
                            Clock::time_point now) {
  if (!shared_) return finishLocally(account, address, failed, now);
  std::string reservation;
  const auto it = inFlight_.find(account + '\n' + address);
  if (it != inFlight_.end() && !it->second.empty()) {
    reservation = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) inFlight_.erase(it);
  }
  if (!reservation.empty()) {
    if (shared_->finish(account, address, reservation, failed)) {
      reportedUnreachable_ = false;
      return;
    }
    // Lost on the way: the failure still counts, here. (The shared
    // reservation expires by itself.)
    if (!account.empty()) ++accounts_[account].pending;
    if (!address.empty()) ++addresses_[address].pending;
    if (const auto pair = pairKey(account, address); !pair.empty()) ++pairs_[pair].pending;
  }
  finishLocally(account, address, failed, now);
}

int SignInThrottle::beginLocally(const std::string& account, const std::string& address, bool knownAddress,
                                 Clock::time_point now) {
  if (++sinceSweep_ >= kSweepEvery) sweep(now);
  const std::string pair = pairKey(account, address);
  const int wait = std::max({knownAddress ? 0 : waitSeconds(accounts_, account, limits_.perAccount, now),
                             waitSeconds(pairs_, pair, limits_.perAccount, now),
                             waitSeconds(addresses_, address, limits_.perAddress, now)});
  if (wait > 0) return wait;  // refused attempts leave no trace, so they cannot grow the tables
  if (!account.empty()) ++accounts_[account].pending;
  if (!address.empty()) ++addresses_[address].pending;
  if (!pair.empty()) ++pairs_[pair].pending;
  return 0;
}

void SignInThrottle::settle(Table& table, const std::string& key, bool failed, bool clearOnSuccess,
                            Clock::time_point now) {
  if (key.empty()) return;
  auto it = table.find(key);
  if (it == table.end()) return;
  Entry& e = it->second;
  if (e.pending > 0) --e.pending;
  if (failed)
    e.failures.push_back(now);
  else if (clearOnSuccess)
    e.failures.clear();
  forgetExpired(e, now);
  if (e.pending == 0 && e.failures.empty()) table.erase(it);
}

void SignInThrottle::finishLocally(const std::string& account, const std::string& address, bool failed,
                                   Clock::time_point now) {
  // A correct password from an address says nothing about the guesses made
  // elsewhere on the account, nor about the other guesses made from it.
  settle(accounts_, account, failed, false, now);
  settle(pairs_, pairKey(account, address), failed, true, now);
  settle(addresses_, address, failed, false, now);
}

void SignInThrottle::sweep(Clock::time_point now) {
  sinceSweep_ = 0;
  for (Table* table : {&accounts_, &addresses_, &pairs_}) {
    for (auto it = table->begin(); it != table->end();) {
      forgetExpired(it->second, now);
      if (it->second.pending == 0 && it->second.failures.empty())
        it = table->erase(it);
      else
        ++it;
    }
  }
}

}  // namespace orlavex::server
