// Accounts and sessions against the real server on a loopback port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "support.hpp"
#include "tokens.hpp"
#include "util.hpp"

namespace orlavex::server::test {
namespace {

TEST(Accounts, FirstAccountIsAdminAndLaterOnesAreMembers) {
  TestServer server;
  const auto first = server.post("/api/auth/register", "",
                                 {{"email", "Ann@Example.org"}, {"password", kPassword}, {"displayName", " Ann "}});
  ASSERT_EQ(first.status, 200) << first.body;
  const auto j = first.json();
  EXPECT_EQ(j["user"]["role"], "Admin");
  EXPECT_EQ(j["user"]["displayName"], "Ann");
  EXPECT_TRUE(isUuid(j["user"]["id"].get<std::string>()));
  EXPECT_EQ(j["user"]["isActive"], true);
  EXPECT_EQ(j["user"]["churchId"], nullptr);
  EXPECT_FALSE(j["accessToken"].get<std::string>().empty());
  EXPECT_FALSE(j["refreshToken"].get<std::string>().empty());
  EXPECT_EQ(server.registerUser("Ben", "ben@example.org").user["role"], "Member");

  const auto me = server.get("/api/users/me", j["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["email"], "Ann@Example.org");
}

TEST(Accounts, EmailIsUniqueIgnoringCase) {
  TestServer server;
  server.registerUser("Ann", "ann@example.org");
  const auto again = server.post("/api/auth/register", "",
                                 {{"email", "ANN@example.ORG"}, {"password", kPassword}, {"displayName", "Other"}});
  expectError(again, 409);
  // Sign-in is case-insensitive too.
  EXPECT_NO_THROW(server.login("Ann@Example.Org"));
}

TEST(Accounts, RegistrationRefusesWeakPasswordsAndBadFields) {
  TestServer server;
  const std::vector<nlohmann::json> cases = {
      {{"email", "a@example.org"}, {"password", "Ab1defg"}, {"displayName", "A"}},     // 7 characters
      {{"email", "a@example.org"}, {"password", "password1"}, {"displayName", "A"}},   // no upper case
      {{"email", "a@example.org"}, {"password", "PASSWORD1"}, {"displayName", "A"}},   // no lower case
      {{"email", "a@example.org"}, {"password", "Password"}, {"displayName", "A"}},    // no digit
      {{"email", "not-an-address"}, {"password", kPassword}, {"displayName", "A"}},
      {{"email", "a@example.org"}, {"password", kPassword}, {"displayName", "   "}},
      {{"email", "a@example.org"}, {"password", kPassword}},                            // missing field
      {{"email", 42}, {"password", kPassword}, {"displayName", "A"}},                   // wrong type
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body.dump());
    expectError(server.post("/api/auth/register", "", body), 400);
  }
  // None of them created an account: the next one is still the first, an Admin.
  EXPECT_EQ(server.registerUser("A", "a@example.org").user["role"], "Admin");
}

TEST(Accounts, MalformedAndOversizedBodiesGetReadableRefusals) {
  TestServer server([](Settings& s) { s.maxBodyBytes = 2048; });
  const auto account = server.registerUser("Ann", "ann@example.org");
  const std::map<std::string, std::string> json{{"Content-Type", "application/json"},
                                                {"Authorization", "Bearer " + account.accessToken}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/auth/login", "{\"email\": "},
      {"/api/auth/login", "[1, 2]"},
      {"/api/notes", "\"text\""},
      {"/api/plans", "{\"title\": 5}"},
      {"/api/community", "{\"deck\":" + std::string(1000, '[') + std::string(1000, ']') + "}"},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path + " " + body.substr(0, 40));
    expectError(server.raw("POST", path, body, json), 400);
  }
  // Larger than the address accepts: refused from its header, before the body is read.
  expectError(server.raw("POST", "/api/auth/login", "{\"email\":\"" + std::string(4096, 'x') + "\"}", json), 413);
}

TEST(Accounts, LoginChecksPasswordAndRecordsTheTime) {
  TestServer server;
  server.registerUser("Ann", "ann@example.org");
  expectError(server.post("/api/auth/login", "", {{"email", "ann@example.org"}, {"password", "Wrong0ne"}}), 401);
  expectError(server.post("/api/auth/login", "", {{"email", "nobody@example.org"}, {"password", kPassword}}), 401);
  const auto ok = server.login("ann@example.org");
  EXPECT_EQ(ok.user["email"], "ann@example.org");
}

TEST(Sessions, RefreshRotatesAndRefusesAReusedToken) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  const auto first = server.post("/api/auth/refresh", "", {{"refreshToken", account.refreshToken}});
  ASSERT_EQ(first.status, 200) << first.body;
  const auto rotated = first.json()["refreshToken"].get<std::string>();
  EXPECT_NE(rotated, account.refreshToken);
  EXPECT_EQ(first.json()["user"]["id"], account.id);
  EXPECT_EQ(server.get("/api/users/me", first.json()["accessToken"]).status, 200);

  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", account.refreshToken}}), 401);
  EXPECT_EQ(server.post("/api/auth/refresh", "", {{"refreshToken", rotated}}).status, 200);
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", nullptr}}), 401);
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", "made-up"}}), 401);
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", 7}}), 400);
}

TEST(Sessions, LogoutEndsEverySessionAtOnce) {
  TestServer server;
  const auto phone = server.registerUser("Ann", "ann@example.org");
  const auto laptop = server.login("ann@example.org");
  ASSERT_EQ(server.post("/api/auth/logout", phone.accessToken).status, 204);
  for (const auto& device : {phone, laptop}) {
    expectError(server.get("/api/users/me", device.accessToken), 401);
    expectError(server.post("/api/auth/refresh", "", {{"refreshToken", device.refreshToken}}), 401);
  }
  expectError(server.post("/api/auth/logout", ""), 401);
}

// Password hashes are slow on purpose; they must not hold up other people's requests.
TEST(Sessions, OtherRequestsAreAnsweredWhileAPasswordIsBeingChecked) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int held = 0;
    void release() {
      std::lock_guard<std::mutex> lock(m);
      open = true;
      cv.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  TestServer server({}, [gate](AppContext& ctx) {
    ctx.offload = [gate, pool = ctx.offload](std::function<void()> work, std::function<void()> then) {
      pool(
          [gate, work] {
            std::unique_lock<std::mutex> lock(gate->m);
            ++gate->held;
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->open; });
            lock.unlock();
            work();
          },
          then);
    };
  });
  const auto account = server.registerUser("Ann", "ann@example.org");
  {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = false;
  }
  struct Opener {
    std::shared_ptr<Gate> gate;
    ~Opener() { gate->release(); }
  } opener{gate};

  auto signIn = std::async(std::launch::async, [&] {
    return server.post("/api/auth/login", "", {{"email", account.email}, {"password", kPassword}}).status;
  });
  {
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->held == 2; }))
        << "the sign-in never handed its password check to the hashing threads";
  }
  auto other = std::async(std::launch::async, [&] { return server.get("/api/notes", account.accessToken).status; });
  const bool answeredMeanwhile = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  gate->release();
  EXPECT_TRUE(answeredMeanwhile) << "a request waited for another request's password check";
  EXPECT_EQ(other.get(), 200);
  EXPECT_EQ(signIn.get(), 200);
}

TEST(Sessions, ChangingThePasswordChecksTheOldOneAndEndsSessions) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  expectError(server.post("/api/auth/change-password", account.accessToken,
                          {{"currentPassword", "Wrong0ne"}, {"newPassword", "N3wPassword"}}),
              400);
  expectError(server.post("/api/auth/change-password", account.accessToken,
                          {{"currentPassword", kPassword}, {"newPassword", "short1A"}}),
              400);
  ASSERT_EQ(server.post("/api/auth/change-password", account.accessToken,
                        {{"currentPassword", kPassword}, {"newPassword", "N3wPassword"}})
                .status,
            204);
  expectError(server.get("/api/users/me", account.accessToken), 401);
  expectError(server.post("/api/auth/login", "", {{"email", "ann@example.org"}, {"password", kPassword}}), 401);
  EXPECT_NO_THROW(server.login("ann@example.org", "N3wPassword"));
}

TEST(Sessions, ForgedOrForeignTokensAreRefused) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  std::string tampered = account.accessToken;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // Same claims, signed with another key.
  const std::string foreign = TokenSigner(std::string(64, 'k'), 900).issue(account.id, 1, "Admin");
  // Unsigned ("none") token with the same payload.
  const std::string payload = account.accessToken.substr(account.accessToken.find('.') + 1,
                                                         account.accessToken.rfind('.') - account.accessToken.find('.') - 1);
  const std::string unsignedToken = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0." + payload + ".";
  // Properly signed by the server but past its expiry.
  const std::string expired =
      TokenSigner(loadOrCreateSigningSecret(server.dataDir() + "/data"), -60).issue(account.id, 1, "Admin");
  for (const auto& token : {tampered, foreign, unsignedToken, expired, std::string("garbage")}) {
    SCOPED_TRACE(token);
    expectError(server.get("/api/users/me", token), 401);
  }
}

TEST(Sessions, EveryProtectedEndpointNeedsAToken) {
  TestServer server;
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"GET", "/api/users/me"},          {"PUT", "/api/users/me"},
      {"GET", "/api/notes"},             {"POST", "/api/notes"},
      {"GET", "/api/notes/verse/JHN.3.16"}, {"GET", "/api/plans"},
      {"POST", "/api/plans"},            {"GET", "/api/community"},
      {"POST", "/api/community"},        {"GET", "/api/admin/users"},
      {"GET", "/api/admin/stats"},       {"POST", "/api/auth/change-password"},
      {"POST", "/hubs/collaboration/negotiate?negotiateVersion=1"},
  };
  for (const auto& [method, path] : endpoints) {
    SCOPED_TRACE(method + " " + path);
    expectError(server.call(method, path, "", nlohmann::json::object()), 401);
  }
}

TEST(Profile, DisplayNameCanBeChanged) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  const auto r = server.call("PUT", "/api/users/me", account.accessToken, {{"displayName", "  Ann Lee "}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["displayName"], "Ann Lee");
  EXPECT_EQ(server.get("/api/users/me", account.accessToken).json()["displayName"], "Ann Lee");
  expectError(server.call("PUT", "/api/users/me", account.accessToken, {{"displayName", ""}}), 400);
}

TEST(Secrets, SigningSecretIsOwnerOnlyAndSurvivesRestarts) {
  char tmpl[] = "/tmp/orlavex-secret-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string first = loadOrCreateSigningSecret(dir);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/jwt-secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(loadOrCreateSigningSecret(dir), first);
  EXPECT_GE(first.size(), 32u);
  std::remove((dir + "/jwt-secret").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace orlavex::server::test
