// Administration: role checks, user pages, figures and account actions.
#include <gtest/gtest.h>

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

TEST_F(AdminTest, OnlyAdminsGetIn) {
  for (const auto* path : {"/api/admin/users", "/api/admin/stats"}) expectError(server.get(path, member.accessToken), 403);
  expectError(server.call("PATCH", "/api/admin/users/" + admin.id, member.accessToken, {{"role", "Member"}}), 403);
  expectError(server.call("DELETE", "/api/admin/users/" + admin.id, member.accessToken), 403);
  expectError(server.post("/api/admin/users/" + admin.id + "/reset-password", member.accessToken), 403);
  expectError(server.post("/api/admin/users/" + admin.id + "/revoke-sessions", member.accessToken), 403);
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

TEST_F(AdminTest, PasswordResetGivesATemporaryPasswordOnce) {
  const auto reset = server.post("/api/admin/users/" + member.id + "/reset-password", admin.accessToken);
  ASSERT_EQ(reset.status, 200);
  const std::string temporary = reset.json()["temporaryPassword"];
  EXPECT_GE(temporary.size(), 8u);
  expectError(server.get("/api/users/me", member.accessToken), 401);
  expectError(server.post("/api/auth/login", "", {{"email", "mia@example.org"}, {"password", kPassword}}), 401);
  EXPECT_NO_THROW(server.login("mia@example.org", temporary));
}

TEST_F(AdminTest, DeletingRemovesTheAccountAndItsData) {
  server.post("/api/notes", member.accessToken, {{"verseRef", "JHN.3.16"}, {"content", "x"}});
  EXPECT_EQ(server.call("DELETE", "/api/admin/users/" + member.id, admin.accessToken).status, 204);
  expectError(server.get("/api/users/me", member.accessToken), 401);
  EXPECT_EQ(server.get("/api/admin/stats", admin.accessToken).json()["totalNotes"], 0);
  expectError(server.call("DELETE", "/api/admin/users/" + member.id, admin.accessToken), 404);
}

TEST_F(AdminTest, TheLastActiveAdminStays) {
  expectError(server.call("PATCH", "/api/admin/users/" + admin.id, admin.accessToken, {{"role", "Member"}}), 409);
  expectError(server.call("PATCH", "/api/admin/users/" + admin.id, admin.accessToken, {{"isActive", false}}), 409);
  expectError(server.call("DELETE", "/api/admin/users/" + admin.id, admin.accessToken), 409);
  server.call("PATCH", "/api/admin/users/" + member.id, admin.accessToken, {{"role", "Admin"}});
  EXPECT_EQ(server.call("PATCH", "/api/admin/users/" + admin.id, admin.accessToken, {{"role", "Member"}}).status, 200);
}

}  // namespace
}  // namespace orlavex::server::test
