// What sign-in leaves behind: token answers that no cache keeps, JSON that is
// never sniffed as something else, and sessions that end or expire deleted
// from the records instead of piling up.
#include <gtest/gtest.h>

#include "sessions.hpp"
#include "support.hpp"
#include "util.hpp"

namespace orlavex::server::test {
namespace {

TEST(SessionHygiene, TokenAnswersAreNeverStoredAndJsonIsNeverSniffed) {
  TestServer server;
  const auto r = server.post("/api/auth/register", "",
                             {{"email", "ann@example.org"}, {"password", kPassword}, {"displayName", "Ann"}});
  ASSERT_EQ(r.status, 200);
  const std::string refreshToken = r.json()["refreshToken"];
  const auto login = server.post("/api/auth/login", "", {{"email", "ann@example.org"}, {"password", kPassword}});
  const auto refresh = server.post("/api/auth/refresh", "", {{"refreshToken", refreshToken}});
  for (const auto* reply : {&r, &login, &refresh}) {
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_EQ(reply->header("cache-control"), "no-store");
    EXPECT_EQ(reply->header("x-content-type-options"), "nosniff");
  }
  const std::string token = login.json()["accessToken"];
  for (const auto& reply : {server.get("/api/users/me", token), server.get("/api/notes", token),
                            server.get("/api/users/me"), server.get("/api/nowhere", token)}) {
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << reply.body;
    EXPECT_EQ(reply.header("cache-control"), "");
  }
}

TEST(SessionHygiene, EndedAndExpiredSessionsArePurged) {
  TestServer server;
  auto& ctx = server.app().context();
  const auto sessionOf = [&](const Account& a) { return ctx.signer.verify(a.accessToken)->sessionId; };
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto annAgain = server.login("ann@example.org");
  const auto annOld = server.login("ann@example.org");
  const auto annNewExpired = server.login("ann@example.org");
  const auto dan = server.registerUser("Dan", "dan@example.org");
  const std::string longAgo = "2020-01-01T00:00:00.000Z";
  auto& db = server.db();
  const auto age = [&](const Account& a) {
    db.prepare("UPDATE auth_sessions SET created_at = ?1 WHERE id = ?2").bindAll(longAgo, sessionOf(a)).run();
  };
  const auto expire = [&](const Account& a) {
    db.prepare("UPDATE refresh_tokens SET expires_at = 1 WHERE session_id = ?1").bindAll(sessionOf(a)).run();
  };
  // Old with every refresh token expired: ended. Old but still refreshable: kept.
  age(ann);
  expire(ann);
  age(annOld);
  // Refresh tokens expired, but started just now: kept until it is a day old.
  expire(annNewExpired);
  // Outdated by a revocation of all the user's sessions.
  age(dan);
  db.prepare("UPDATE users SET session_version = session_version + 1 WHERE id = ?1").bindAll(dan.id).run();

  EXPECT_EQ(purgeEndedSessions(db, nowSeconds()), 2);
  const auto exists = [&](const Account& a) {
    return queryInteger(db, "SELECT COUNT(*) FROM auth_sessions WHERE id = ?1", sessionOf(a)) == 1;
  };
  EXPECT_FALSE(exists(ann));
  EXPECT_FALSE(exists(dan));
  EXPECT_TRUE(exists(annAgain));
  EXPECT_TRUE(exists(annOld));
  EXPECT_TRUE(exists(annNewExpired));
  EXPECT_EQ(queryInteger(db, "SELECT COUNT(*) FROM refresh_tokens WHERE expires_at < ?1", nowSeconds()), 0);
  // The sessions kept still work.
  EXPECT_EQ(server.post("/api/auth/refresh", "", {{"refreshToken", annAgain.refreshToken}}).status, 200);
  EXPECT_EQ(server.post("/api/auth/refresh", "", {{"refreshToken", annOld.refreshToken}}).status, 200);
  EXPECT_EQ(purgeEndedSessions(db, nowSeconds()), 0);
}

}  // namespace
}  // namespace orlavex::server::test
