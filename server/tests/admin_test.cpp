// Administration: role checks, user pages, figures and account actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

#include "account_rules.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

struct AdminTest : ::testing::Test {
  TestServer server{[](Settings& s) { s.adminEmail = "ada@example.org"; }};
  Account admin = server.registerUser("Ada Admin", "ada@example.org");
  Account member = server.registerUser("Mia Member", "mia@example.org");

  nlohmann::json page(const std::string& query) {
    const auto r = server.get("/api/admin/users" + query, admin.accessToken);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
};

// Every admin endpoint, asked by everyone who is not an active administrator.
TEST_F(AdminTest, OnlyActiveAdminsReachAnyAdminEndpoint) {
  Account pastor = server.registerUser("Paul Pastor", "paul@example.org");
  server.call("PATCH", "/api/admin/users/" + pastor.id, admin.accessToken, {{"role", "Pastor"}});
  Account formerAdmin = server.registerUser("Fay Former", "fay@example.org");
  server.call("PATCH", "/api/admin/users/" + formerAdmin.id, admin.accessToken, {{"role", "Admin"}});
  formerAdmin = server.login("fay@example.org");
  server.call("PATCH", "/api/admin/users/" + formerAdmin.id, admin.accessToken, {{"isActive", false}});
  Account demoted = server.registerUser("Dan Demoted", "dan@example.org");
  server.call("PATCH", "/api/admin/users/" + demoted.id, admin.accessToken, {{"role", "Admin"}});
  server.call("PATCH", "/api/admin/users/" + demoted.id, admin.accessToken, {{"role", "Member"}});

  struct Endpoint {
    const char* method;
    std::string path;
    nlohmann::json body;
  };
  const std::string target = "/api/admin/users/" + member.id;
  const Endpoint endpoints[] = {
      {"GET", "/api/admin/users", nullptr},
      {"GET", "/api/admin/users?search=ada&role=Admin", nullptr},
      {"GET", "/api/admin/stats", nullptr},
      {"PATCH", target, {{"role", "Admin"}}},
      {"PATCH", target, {{"isActive", false}}},
      {"DELETE", target, nullptr},
      {"POST", target + "/reset-password", nlohmann::json::object()},
      {"POST", target + "/revoke-sessions", nlohmann::json::object()},
      {"GET", "/api/admin/registration", nullptr},
      {"PUT", "/api/admin/registration", {{"mode", "Open"}}},
  };
  const struct {
    const char* who;
    std::string token;
    int status;
  } callers[] = {
      {"nobody", "", 401},
      {"a member", member.accessToken, 403},
      {"a pastor", pastor.accessToken, 403},
      {"an admin made a member again", demoted.accessToken, 403},
      {"a deactivated admin", formerAdmin.accessToken, 401},
      {"a forged token", admin.accessToken.substr(0, admin.accessToken.rfind('.') + 1) + "AAAA", 401},
  };
  for (const auto& caller : callers)
    for (const auto& e : endpoints) {
      SCOPED_TRACE(std::string(caller.who) + " " + e.method + " " + e.path);
      expectError(server.call(e.method, e.path, caller.token, e.body), caller.status);
    }
  // Nothing happened to the member.
  const auto after = page("?search=mia")["users"][0];
  EXPECT_EQ(after["role"], "Member");
  EXPECT_EQ(after["isActive"], true);
  EXPECT_EQ(after["sessionVersion"], 1);
  expectError(server.post("/api/admin/users/no-such-user/revoke-sessions", admin.accessToken), 404);
}

TEST_F(AdminTest, UserPagesPageSearchAndFilter) {
  for (int i = 0; i < 4; ++i) server.registerUser("Person " + std::to_string(i), "p" + std::to_string(i) + "@church.org");
  const auto all = page("?page=1&pageSize=25");
  EXPECT_EQ(all["total"], 6);
  ASSERT_EQ(all["users"].size(), 6u);
  EXPECT_EQ(all["users"][0]["email"], "p3@church.org");  // newest first
  EXPECT_TRUE(all["users"][0].contains("lastLoginAt"));
  EXPECT_EQ(all["users"][0]["sessionVersion"], 1);

  const auto second = page("?page=2&pageSize=4");
  EXPECT_EQ(second["total"], 6);
  EXPECT_EQ(second["users"].size(), 2u);
  EXPECT_EQ(page("?search=PERSON")["total"], 4);           // name, any case
  EXPECT_EQ(page("?search=church.org")["total"], 4);       // e-mail
  EXPECT_EQ(page("?search=%25")["total"], 0);              // LIKE wildcards are plain text
  EXPECT_EQ(page("?role=Admin")["total"], 1);
  EXPECT_EQ(page("?role=Member&search=mia")["users"][0]["id"], member.id);
  for (const auto* bad : {"?role=King", "?page=0", "?pageSize=abc"}) {
    SCOPED_TRACE(bad);
    expectError(server.get(std::string("/api/admin/users") + bad, admin.accessToken), 400);
  }
}

// The search index finds a fragment anywhere in the address or name and
// follows every change of the accounts; short fragments are still found.
TEST_F(AdminTest, SearchFindsFragmentsAnywhereAndFollowsChanges) {
  server.registerUser("Zoë O'Brien", "zoe.obrien@grace-chapel.org");
  server.registerUser("Quentin \"Q\" Ames", "q_ames@example.org");
  const auto emails = [&](const std::string& query) {
    std::vector<std::string> out;
    const auto found = page(query);
    for (const auto& u : found["users"]) out.push_back(u["email"]);
    return out;
  };
  using List = std::vector<std::string>;
  const std::pair<std::string, List> cases[] = {
      {"?search=e-chap", {"zoe.obrien@grace-chapel.org"}},  // inside the domain
      {"?search=GRACE-C", {"zoe.obrien@grace-chapel.org"}},
      {"?search=o'bri", {"zoe.obrien@grace-chapel.org"}},   // the name, with its apostrophe
      {"?search=z", {"zoe.obrien@grace-chapel.org"}},       // one character, below what the index reads
      {"?search=q_", {"q_ames@example.org"}},               // '_' is a character, not a wildcard
      {"?search=%22Q%22", {"q_ames@example.org"}},          // quotes are text too
      {"?search=a%25e", {}},
      {"?search=%20%20mia%40exa%20", {"mia@example.org"}},  // trimmed
      {"?search=example.org&role=Admin", {"ada@example.org"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(emails(query), expected);
  }

  ASSERT_EQ(server.call("PUT", "/api/users/me", member.accessToken, {{"displayName", "Miriam Keller"}}).status, 200);
  EXPECT_EQ(emails("?search=kell"), List{"mia@example.org"});
  EXPECT_EQ(page("?search=Mia%20Mem")["total"], 0);
  server.call("DELETE", "/api/admin/users/" + member.id, admin.accessToken);
  EXPECT_EQ(page("?search=kell")["total"], 0);

  // An index that no longer matches the table (emptied here, as after a
  // VACUUM renumbered the rows) is rebuilt at start. Only the SQLite file
  // keeps such an index; PostgreSQL searches the table itself.
  if (!server.postgresUrl().empty()) return;
  server.db().exec("INSERT INTO users_search(users_search) VALUES ('delete-all')");
  AppContext restarted(server.app().context().settings);
  EXPECT_EQ(findUserPage(restarted.db, {1, 25, "chapel", ""}).total, 1);
}

TEST_F(AdminTest, StatisticsAreCountedFromTheData) {
  server.post("/api/notes", member.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "x"}});
  server.post("/api/plans", member.accessToken, {{"title", "Plan"}, {"isPublic", false}});
  server.post("/api/community", member.accessToken,
              {{"kind", "Post"}, {"visibility", "Private"}, {"title", ""}, {"body", "hi"}, {"tags", nlohmann::json::array()}});
  server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"isActive", false}});
  const auto stats = server.get("/api/admin/stats", admin.accessToken).json();
  EXPECT_EQ(stats, nlohmann::json({{"totalUsers", 2}, {"activeUsers", 1}, {"adminUsers", 1}, {"totalChurches", 0},
                                   {"totalNotes", 1}, {"totalPlans", 1}, {"totalCommunityPosts", 1}}));
}

TEST_F(AdminTest, DeactivationAndRevocationTakeEffectAtOnce) {
  const auto changed = server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"role", "Pastor"}});
  ASSERT_EQ(changed.status, 200);
  EXPECT_EQ(changed.json()["role"], "Pastor");
  EXPECT_EQ(server.get("/api/users/me", member.accessToken).json()["role"], "Pastor");  // token still good

  const auto revoked = server.post("/api/admin/users/" + member.id + "/revoke-sessions", admin.accessToken);
  ASSERT_EQ(revoked.status, 204);
  expectError(server.get("/api/users/me", member.accessToken), 401);
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", member.refreshToken}}), 401);
  EXPECT_EQ(page("?search=mia")["users"][0]["sessionVersion"], 2);

  const auto fresh = server.login("mia@example.org");
  const auto off = server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"isActive", false}});
  ASSERT_EQ(off.status, 200);
  EXPECT_EQ(off.json()["isActive"], false);
  expectError(server.get("/api/users/me", fresh.accessToken), 401);
  expectError(server.post("/api/auth/login", "", {{"email", "mia@example.org"}, {"password", kPassword}}), 403);
  server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"isActive", true}});
  EXPECT_NO_THROW(server.login("mia@example.org"));

  for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"role", "King"}}, nlohmann::json{{"isActive", "no"}}}) {
    SCOPED_TRACE(body.dump());
    expectError(server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, body), 400);
  }
}

// A reset ends every session at once and gives a password that opens one
// sign-in; inside it, the owner chooses a new password with it.
TEST_F(AdminTest, TemporaryPasswordSignsInOnce) {
  Account other = server.login("mia@example.org");  // a second device
  const auto reset = server.post("/api/admin/users/" + member.id + "/reset-password", admin.accessToken);
  ASSERT_EQ(reset.status, 200);
  const std::string temporary = reset.json()["temporaryPassword"];
  EXPECT_FALSE(passwordProblem(temporary)) << "a temporary password meets the password rule";
  EXPECT_NE(server.post("/api/admin/users/" + member.id + "/reset-password", admin.accessToken)
                .json()["temporaryPassword"],
            temporary);  // drawn afresh every time
  const std::string latest = server.post("/api/admin/users/" + member.id + "/reset-password", admin.accessToken)
                                 .json()["temporaryPassword"];
  for (const auto* device : {&member, &other}) {
    expectError(server.get("/api/users/me", device->accessToken), 401);
    expectError(server.post("/api/auth/refresh", "", {{"refreshToken", device->refreshToken}}), 401);
  }
  expectError(server.post("/api/auth/login", "", {{"email", "mia@example.org"}, {"password", kPassword}}), 401);
  expectError(server.post("/api/auth/login", "", {{"email", "mia@example.org"}, {"password", temporary}}), 401);

  const Account signedIn = server.login("mia@example.org", latest);
  const auto again = server.post("/api/auth/login", "", {{"email", "mia@example.org"}, {"password", latest}});
  expectError(again, 401);
  EXPECT_NE(again.json()["description"].get<std::string>().find("already been used"), std::string::npos);
  EXPECT_EQ(server.get("/api/users/me", signedIn.accessToken).status, 200);  // the one sign-in goes on

  ASSERT_EQ(server.post("/api/auth/change-password", signedIn.accessToken,
                        {{"currentPassword", latest}, {"newPassword", "Chosen2Again"}})
                .status,
            204);
  expectError(server.get("/api/users/me", signedIn.accessToken), 401);  // changing it ends every session too
  EXPECT_NO_THROW(server.login("mia@example.org", "Chosen2Again"));
  EXPECT_NO_THROW(server.login("mia@example.org", "Chosen2Again"));  // a chosen password is not spent
}

TEST_F(AdminTest, DeletingRemovesTheAccountAndItsData) {
  server.post("/api/notes", member.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "x"}});
  EXPECT_EQ(server.call("DELETE", "/api/admin/users/" + member.id, admin.accessToken).status, 204);
  expectError(server.get("/api/users/me", member.accessToken), 401);
  EXPECT_EQ(server.get("/api/admin/stats", admin.accessToken).json()["totalNotes"], 0);
  expectError(server.call("DELETE", "/api/admin/users/" + member.id, admin.accessToken), 404);
}

TEST_F(AdminTest, TheLastActiveAdminStays) {
  for (const auto& [method, body] : std::initializer_list<std::pair<const char*, nlohmann::json>>{
           {"PATCH", {{"role", "Member"}}}, {"PATCH", {{"isActive", false}}}, {"DELETE", nullptr}}) {
    SCOPED_TRACE(body.dump());
    const auto refused = server.call(method, "/api/admin/users/" + admin.id, admin.accessToken, body);
    expectError(refused, 409);
    EXPECT_NE(refused.json()["description"].get<std::string>().find("last active administrator"), std::string::npos);
  }
  // An inactive administrator does not count as the one who keeps the church going.
  Account second = server.registerUser("Sam Second", "sam@example.org");
  server.call("PATCH", "/api/admin/users/" + second.id, admin.accessToken, {{"role", "Admin"}});
  server.call("PATCH", "/api/admin/users/" + second.id, admin.accessToken, {{"isActive", false}});
  expectError(server.call("PATCH", "/api/admin/users/" + admin.id, admin.accessToken, {{"role", "Member"}}), 409);

  server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"role", "Admin"}});
  EXPECT_EQ(server.call("PATCH", "/api/admin/users/" + admin.id, admin.accessToken, {{"role", "Member"}}).status, 200);
  EXPECT_EQ(server.get("/api/admin/stats", member.accessToken).json()["adminUsers"], 2);  // Sam, inactive, and Mia
}

// Two administrators each demote, deactivate or delete the other at the same
// moment: one change goes through, the other is refused, one admin is left.
TEST_F(AdminTest, TwoAdminsRemovingEachOtherAtOnceLeaveOne) {
  const nlohmann::json changes[] = {{{"role", "Member"}}, {{"isActive", false}}, nullptr};
  int round = 0;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.dump());
    const std::string n = std::to_string(++round);
    Account a = server.registerUser("Abe", "abe" + n + "@example.org");
    Account b = server.registerUser("Bea", "bea" + n + "@example.org");
    for (const auto* who : {&a, &b}) server.call("PATCH", "/api/admin/users/" + who->id, admin.accessToken, {{"role", "Admin"}});
    // Only the two of them administer now.
    server.call("PATCH", "/api/admin/users/" + admin.id, a.accessToken, {{"role", "Member"}});
    const char* method = change.is_null() ? "DELETE" : "PATCH";
    Reply ra, rb;
    std::thread ta([&] { ra = server.call(method, "/api/admin/users/" + b.id, a.accessToken, change); });
    std::thread tb([&] { rb = server.call(method, "/api/admin/users/" + a.id, b.accessToken, change); });
    ta.join();
    tb.join();
    std::vector<int> statuses{ra.status, rb.status};
    std::sort(statuses.begin(), statuses.end());
    // The loser is refused either by the rule or, having just lost its own rights, as a non-admin.
    EXPECT_LT(statuses[0], 300);
    EXPECT_GE(statuses[1], 400);
    EXPECT_EQ(queryInteger(server.db(), "SELECT COUNT(*) FROM users WHERE role = 'Admin' AND is_active = 1"), 1);
    // Hand the church back to Ada for the next round.
    const Account& winner = ra.status < 300 ? a : b;
    server.call("PATCH", "/api/admin/users/" + admin.id, winner.accessToken, {{"role", "Admin"}});
    server.call("PATCH", "/api/admin/users/" + winner.id, admin.accessToken, {{"role", "Member"}});
  }
}

// Who may make an account: the administrator opens, closes or hands out an
// invitation code; everyone else only learns whether a code is needed.
TEST_F(AdminTest, RegistrationIsOpenByInvitationCodeOrClosed) {
  const auto registration = [&](const nlohmann::json& body) {
    const auto r = server.call("PUT", "/api/admin/registration", admin.accessToken, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  const auto attempt = [&](const std::string& email, const std::optional<std::string>& code) {
    nlohmann::json body = {{"email", email}, {"password", kPassword}, {"displayName", "New"}};
    if (code) body["invitationCode"] = *code;
    return server.post("/api/auth/register", "", body);
  };
  EXPECT_EQ(server.get("/api/auth/registration").json(), (nlohmann::json{{"mode", "Open"}}));

  const auto invited = registration({{"mode", "Invitation"}});
  const std::string code = invited["invitationCode"];
  EXPECT_EQ(code.size(), 14u);  // XXXX-XXXX-XXXX
  // Anyone may ask whether a code is needed; only the administrator sees it.
  EXPECT_EQ(server.get("/api/auth/registration").json(), (nlohmann::json{{"mode", "Invitation"}}));
  EXPECT_EQ(server.get("/api/admin/registration", admin.accessToken).json()["invitationCode"], code);
  const auto missing = attempt("a@example.org", std::nullopt);
  expectError(missing, 403);
  EXPECT_NE(missing.json()["description"].get<std::string>().find("invitation code is needed"), std::string::npos);
  const auto wrong = attempt("a@example.org", "AAAA-BBBB-CCCC");
  expectError(wrong, 403);
  EXPECT_NE(wrong.json()["description"].get<std::string>().find("not valid"), std::string::npos);
  // Typed as people type it: lower case, without the dashes.
  std::string typed;
  for (const char c : code)
    if (c != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(attempt("a@example.org", typed).status, 200);

  // Choosing invitations again keeps the code; a new one stops the old one.
  EXPECT_EQ(registration({{"mode", "Invitation"}})["invitationCode"], code);
  const std::string renewed = registration({{"mode", "Invitation"}, {"renewInvitationCode", true}})["invitationCode"];
  EXPECT_NE(renewed, code);
  expectError(attempt("b@example.org", code), 403);
  EXPECT_EQ(attempt("b@example.org", renewed).status, 200);

  registration({{"mode", "Closed"}});
  const auto closed = attempt("c@example.org", renewed);
  expectError(closed, 403);
  EXPECT_NE(closed.json()["description"].get<std::string>().find("not taking new accounts"), std::string::npos);
  EXPECT_NO_THROW(server.login("a@example.org"));  // accounts made before stay
  expectError(server.call("PUT", "/api/admin/registration", admin.accessToken, {{"mode", "Sometimes"}}), 400);

  registration({{"mode", "Open"}});
  EXPECT_EQ(attempt("c@example.org", std::nullopt).status, 200);
}

TEST(Registration, TheModeGivenAtStartReplacesTheStoredChoice) {
  TestServer server([](Settings& s) { s.registration = "closed"; });
  expectError(server.post("/api/auth/register", "",
                          {{"email", "new@example.org"}, {"password", kPassword}, {"displayName", "New"}}),
              403);
  EXPECT_EQ(server.get("/api/auth/registration").json()["mode"], "Closed");
}

// One address made 60 accounts in 24 seconds; now it gets a handful an hour,
// while people elsewhere still register.
TEST(Registration, NewAccountsAreThrottledPerClientAddress) {
  TestServer server([](Settings& s) {
    s.registrationsPerAddress = 3;
    s.trustedProxies = {"127.0.0.1"};
  });
  const auto registerFrom = [&](const std::string& address, const std::string& email) {
    return server.raw("POST", "/api/auth/register",
                      nlohmann::json{{"email", email}, {"password", kPassword}, {"displayName", "N"}}.dump(),
                      {{"Content-Type", "application/json"}, {"X-Forwarded-For", address}});
  };
  EXPECT_EQ(registerFrom("203.0.113.5", "one@example.org").status, 200);
  // A probe of an existing address counts too (it would tell which accounts exist).
  expectError(registerFrom("203.0.113.5", "one@example.org"), 409);
  EXPECT_EQ(registerFrom("203.0.113.5", "two@example.org").status, 200);
  const auto refused = registerFrom("203.0.113.5", "three@example.org");
  expectError(refused, 429);
  EXPECT_GT(std::stoi(refused.header("retry-after")), 0);
  EXPECT_NE(refused.json()["description"].get<std::string>().find("Please wait"), std::string::npos);
  EXPECT_EQ(registerFrom("198.51.100.20", "three@example.org").status, 200);
}

}  // namespace
}  // namespace orlavex::server::test
