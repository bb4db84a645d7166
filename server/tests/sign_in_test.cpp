// Password guessing: failed sign-ins are throttled per account and per client
// address, password checks never queue without bound, and an unknown e-mail
// address costs as much time as a known one.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "sign_in_throttle.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

using Clock = SignInThrottle::Clock;
using std::chrono::seconds;

Reply signIn(TestServer& server, const std::string& email, const std::string& password) {
  return server.post("/api/auth/login", "", {{"email", email}, {"password", password}});
}

TEST(SignInThrottle, FailuresFromElsewhereNeverBlockAnAddressTheAccountSignedInFrom) {
  SignInThrottle t({3, 5, std::chrono::minutes(15)});
  const auto t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(t.begin("ann", "10.0.0.1", false, t0 + seconds(i)), 0);
    t.finish("ann", "10.0.0.1", true, t0 + seconds(i));
  }
  // The guessing address waits until its oldest failure is 15 minutes old, and
  // so does every address the account has not signed in from (guesses spread
  // over many addresses)...
  EXPECT_EQ(t.begin("ann", "10.0.0.1", false, t0 + seconds(10)), 15 * 60 - 10 + 1);
  EXPECT_EQ(t.begin("ann", "10.0.0.2", false, t0 + seconds(10)), 15 * 60 - 10 + 1);
  EXPECT_GT(t.begin("ann", "", false, t0 + seconds(899)), 0);
  // ...but not an address it signed in from lately, which only its own failures hold.
  ASSERT_EQ(t.begin("ann", "10.0.0.7", true, t0 + seconds(10)), 0);
  t.finish("ann", "10.0.0.7", false, t0 + seconds(10));
  // That success forgives nobody else, and calling the guessing address known does not free it.
  EXPECT_GT(t.begin("ann", "10.0.0.1", true, t0 + seconds(11)), 0);
  EXPECT_GT(t.begin("ann", "10.0.0.3", false, t0 + seconds(11)), 0);
  EXPECT_EQ(t.begin("ann", "10.0.0.3", false, t0 + seconds(900)), 0);
  t.finish("ann", "10.0.0.3", false, t0 + seconds(900));

  // A success forgets the failures of the account from that address only.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(t.begin("ben", "10.0.0.4", true, t0), 0);
    t.finish("ben", "10.0.0.4", true, t0);
  }
  ASSERT_EQ(t.begin("ben", "10.0.0.4", true, t0), 0);
  t.finish("ben", "10.0.0.4", false, t0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(t.begin("ben", "10.0.0.4", true, t0), 0);
    t.finish("ben", "10.0.0.4", true, t0);
  }
  EXPECT_GT(t.begin("ben", "10.0.0.5", false, t0), 0);  // four failures on the account

  // The address has 3 failures on ann; two more (on other accounts) fill it, whatever the account.
  for (const char* other : {"cy", "dee"}) {
    ASSERT_EQ(t.begin(other, "10.0.0.1", false, t0 + seconds(20)), 0);
    t.finish(other, "10.0.0.1", true, t0 + seconds(20));
  }
  EXPECT_GT(t.begin("eve", "10.0.0.1", true, t0 + seconds(30)), 0);
  EXPECT_EQ(t.begin("eve", "10.0.0.9", false, t0 + seconds(30)), 0);
}

TEST(SignInThrottle, AttemptsUnderWayCountUntilTheyFinish) {
  SignInThrottle t({2, 100, std::chrono::minutes(15)});
  const auto now = Clock::now();
  ASSERT_EQ(t.begin("ann", "a", false, now), 0);
  ASSERT_EQ(t.begin("ann", "a", false, now), 0);
  EXPECT_EQ(t.begin("ann", "a", false, now), 1);  // both slots taken by checks still running
  t.finish("ann", "a", false, now);
  t.finish("ann", "a", false, now);
  EXPECT_EQ(t.begin("ann", "a", false, now), 0);
  t.finish("ann", "a", false, now);
  EXPECT_EQ(t.trackedKeys(), 0u);  // nothing kept about successful sign-ins
}

// Shared counts that record what they are asked and can be taken away.
struct FakeSharedCounts : SharedSignInCounts {
  bool reachable = true;
  int wait = 0;
  std::vector<std::string> begun;
  std::vector<std::pair<std::string, bool>> finished;  // attempt, failed
  std::optional<int> begin(const std::string&, const std::string&, bool, const std::string& attempt) override {
    if (!reachable) return std::nullopt;
    if (wait == 0) begun.push_back(attempt);
    return wait;
  }
  bool finish(const std::string&, const std::string&, const std::string& attempt, bool failed) override {
    if (!reachable) return false;
    finished.emplace_back(attempt, failed);
    return true;
  }
};

TEST(SignInThrottle, SharedCountsDecideAndLocalCountsStandInWhileTheyAreUnreachable) {
  SignInThrottle t({2, 100, std::chrono::minutes(15)});
  auto owned = std::make_unique<FakeSharedCounts>();
  FakeSharedCounts& shared = *owned;
  t.shareThrough(std::move(owned));
  const auto now = Clock::now();

  // Shared: each finish names the reservation its begin made, and nothing is kept here.
  ASSERT_EQ(t.begin("ann", "a", false, now), 0);
  ASSERT_EQ(t.begin("ann", "a", false, now), 0);
  t.finish("ann", "a", true, now);
  t.finish("ann", "a", false, now);
  ASSERT_EQ(shared.begun.size(), 2u);
  ASSERT_EQ(shared.finished.size(), 2u);
  EXPECT_NE(shared.begun[0], shared.begun[1]);
  EXPECT_EQ(std::set<std::string>({shared.finished[0].first, shared.finished[1].first}),
            std::set<std::string>(shared.begun.begin(), shared.begun.end()));
  EXPECT_EQ(t.trackedKeys(), 0u);
  shared.wait = 42;
  EXPECT_EQ(t.begin("ann", "a", false, now), 42);  // the shared answer holds, whatever this process saw
  shared.wait = 0;

  // Unreachable: this process counts on its own, and still refuses past the limit.
  shared.reachable = false;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(t.begin("ben", "b", false, now), 0);
    t.finish("ben", "b", true, now);
  }
  EXPECT_GT(t.begin("ben", "b", false, now), 0);

  // A reservation made in the shared counts whose finish cannot reach them still counts its failure here.
  shared.reachable = true;
  ASSERT_EQ(t.begin("cy", "c", false, now), 0);
  shared.reachable = false;
  t.finish("cy", "c", true, now);
  ASSERT_EQ(t.begin("cy", "c", false, now), 0);
  t.finish("cy", "c", true, now);
  EXPECT_GT(t.begin("cy", "c", false, now), 0);
}

TEST(SignIn, GuessingOneAccountIsRefusedWhileOthersSignIn) {
  TestServer server([](Settings& s) { s.signInFailuresPerAccount = 5; });
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  for (int i = 0; i < 5; ++i) expectError(signIn(server, "ann@example.org", "Wrong0ne" + std::to_string(i)), 401);

  for (const auto& password : {std::string("Wrong0ne9"), std::string(kPassword)}) {
    SCOPED_TRACE(password);
    const auto refused = signIn(server, "ANN@example.org", password);
    expectError(refused, 429);
    EXPECT_GT(std::stoi(refused.header("retry-after")), 0);
    EXPECT_NE(refused.json()["description"].get<std::string>().find("Please wait"), std::string::npos);
  }
  EXPECT_NO_THROW(server.login(ben.email));

  // Unknown addresses are counted the same way, so the answers do not reveal which accounts exist.
  for (int i = 0; i < 5; ++i) expectError(signIn(server, "nobody@example.org", "Wrong0ne"), 401);
  expectError(signIn(server, "nobody@example.org", "Wrong0ne"), 429);
  (void)ann;
}

Reply signInFrom(TestServer& server, const std::string& address, const std::string& email,
                 const std::string& password) {
  return server.raw("POST", "/api/auth/login", nlohmann::json{{"email", email}, {"password", password}}.dump(),
                    {{"Content-Type", "application/json"}, {"X-Forwarded-For", address}});
}

// Anyone can try passwords on the administrator's account from anywhere; that
// must never keep the administrator out on a Sunday morning.
TEST(SignIn, GuessesFromElsewhereNeverLockTheOwnerOut) {
  TestServer server([](Settings& s) {
    s.trustedProxies = {"127.0.0.1"};
    s.adminEmail = "pastor@example.org";
  });
  server.registerUser("Pastor", "pastor@example.org");
  const std::string home = "198.51.100.7", attacker = "203.0.113.9";
  ASSERT_EQ(signInFrom(server, home, "pastor@example.org", kPassword).status, 200);  // the owner's own address

  int wrong = 0, refused = 0;
  for (int i = 0; i < 50; ++i) {
    const int status = signInFrom(server, attacker, "pastor@example.org", "Wrong0ne" + std::to_string(i)).status;
    wrong += status == 401;
    refused += status == 429;
  }
  EXPECT_EQ(wrong, 10);
  EXPECT_EQ(refused, 40);

  // The owner signs in at once from home, and the administration still answers.
  const auto owner = signInFrom(server, home, "pastor@example.org", kPassword);
  ASSERT_EQ(owner.status, 200) << owner.body;
  EXPECT_EQ(owner.json()["user"]["role"], "Admin");
  EXPECT_EQ(server.get("/api/admin/stats", owner.json()["accessToken"]).status, 200);
  // The attacker is still throttled, even with the right password, and so is
  // any address the account has not used (guesses spread over many addresses).
  expectError(signInFrom(server, attacker, "pastor@example.org", kPassword), 429);
  expectError(signInFrom(server, "192.0.2.44", "pastor@example.org", kPassword), 429);
}

TEST(SignIn, AParallelBurstOfGuessesGetsNoMoreTriesThanTheLimit) {
  TestServer server([](Settings& s) { s.signInFailuresPerAccount = 4; });
  server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  std::vector<std::future<int>> burst;
  for (int i = 0; i < 24; ++i)
    burst.push_back(std::async(std::launch::async, [&] { return signIn(server, "ann@example.org", "Wrong0ne").status; }));
  // A real sign-in for another account is served in the middle of it.
  EXPECT_NO_THROW(server.login(ben.email));
  int wrong = 0, refused = 0;
  for (auto& f : burst) {
    const int status = f.get();
    wrong += status == 401;
    refused += status == 429;
  }
  EXPECT_LE(wrong, 4);
  EXPECT_EQ(wrong + refused, 24);
}

// The hashing threads are held shut so that the queue fills deterministically.
TEST(SignIn, PasswordChecksPastTheQueueBoundAreRefusedAsBusy) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int submitted = 0;  // handed to the hashing pool, running or waiting for a thread
  };
  auto gate = std::make_shared<Gate>();
  TestServer server(
      [](Settings& s) {
        s.maxPendingPasswordChecks = 3;
        s.signInFailuresPerAddress = 1000;
      },
      [gate](AppContext& ctx) {
        ctx.offload = [gate, pool = ctx.offload](std::function<void()> work, std::function<void()> then) {
          {
            std::lock_guard<std::mutex> lock(gate->m);
            ++gate->submitted;
            gate->cv.notify_all();
          }
          pool(
              [gate, work] {
                std::unique_lock<std::mutex> lock(gate->m);
                gate->cv.wait(lock, [&] { return gate->open; });
                lock.unlock();
                work();
              },
              then);
        };
      });
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = false;
  }
  std::vector<std::future<Reply>> queued;  // destroyed after the opener has let its requests finish
  struct Opener {
    std::shared_ptr<Gate> gate;
    void operator()() {
      std::lock_guard<std::mutex> lock(gate->m);
      gate->open = true;
      gate->cv.notify_all();
    }
    ~Opener() { (*this)(); }
  } opener{gate};

  for (int i = 0; i < 3; ++i)
    queued.push_back(std::async(std::launch::async, [&server, i] {
      return signIn(server, "guess" + std::to_string(i) + "@example.org", "Wrong0ne");
    }));
  {
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->submitted == 3; }));
  }
  // The queue is full: more sign-ins and registrations are answered at once instead of waiting.
  const auto busy = signIn(server, "late@example.org", "Wrong0ne");
  expectError(busy, 503);
  EXPECT_EQ(busy.header("retry-after"), "1");
  expectError(server.post("/api/auth/register", "",
                          {{"email", "new@example.org"}, {"password", kPassword}, {"displayName", "New"}}),
              503);
  opener();
  for (auto& f : queued) expectError(f.get(), 401);
  // Once drained, password checks run again.
  EXPECT_NO_THROW(server.registerUser("New", "new@example.org"));
}

double medianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Timing is compared as a ratio measured side by side, never against a clock.
TEST(SignIn, AnUnknownAddressTakesAsLongAsAWrongPassword) {
  TestServer server;
  server.registerUser("Ann", "ann@example.org");
  std::vector<double> known, unknown;
  const auto timed = [&](const std::string& email) {
    const auto start = std::chrono::steady_clock::now();
    expectError(signIn(server, email, "Wrong0ne"), 401);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < 7; ++i) {
    known.push_back(timed("ann@example.org"));
    unknown.push_back(timed("nobody" + std::to_string(i) + "@example.org"));
  }
  const double ratio = medianMs(unknown) / medianMs(known);
  EXPECT_GT(ratio, 0.5) << "unknown " << medianMs(unknown) << " ms, known " << medianMs(known) << " ms";
  EXPECT_LT(ratio, 2.0) << "unknown " << medianMs(unknown) << " ms, known " << medianMs(known) << " ms";
}

}  // namespace
}  // namespace orlavex::server::test
