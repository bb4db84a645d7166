// The route table as the network layer and clients meet it: policies asked
// before a body is read, 404 and 405 for paths and methods no route takes,
// and the body checks every JSON route shares (size, media type).
#include <gtest/gtest.h>

#include "support.hpp"

namespace orlavex::server::test {
namespace {

TEST(RoutePolicies, AreKnownBeforeTheBodyIsRead) {
  TestServer server([](Settings& s) { s.maxBodyBytes = 1024 * 1024; });
  struct Case {
    const char* method;
    const char* target;
    bool found, requiresAuth, jsonBody;
    std::size_t maxBodyBytes;
  };
  const Case cases[] = {
      {"POST", "/api/auth/register", true, false, true, body_limits::kSmall},
      // Sign-out checks its own credentials: an expired access token or the refresh token may name the session.
      {"POST", "/api/auth/logout", true, false, true, body_limits::kSmall},
      {"GET", "/api/notes?x=1", true, true, false, body_limits::kNone},
      {"PUT", "/api/notes/abc", true, true, true, body_limits::kNote},
      {"GET", "/api/notes/verse/JHN.3.16", true, true, false, body_limits::kNone},
      // The server's own limit caps a route's.
      {"POST", "/api/community", true, true, true, 1024 * 1024},
      {"POST", "/api/plans/abc/days", true, true, true, body_limits::kPlan},
      {"GET", "/api/admin/stats", true, true, false, body_limits::kNone},
      {"POST", "/hubs/collaboration/negotiate?negotiateVersion=1", true, true, false, body_limits::kNone},
      {"GET", "/bible/john+3:16?translation=kjv", true, false, false, body_limits::kNone},
      {"PATCH", "/api/notes", false, false, false, body_limits::kNone},
      {"GET", "/api/notes/a/b/c", false, false, false, body_limits::kNone},
      {"GET", "/index.html", false, false, false, body_limits::kNone},
      {"GET", "/api/notes/%zz", false, false, false, body_limits::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const auto p = server.app().policyFor(c.method, c.target);
    EXPECT_EQ(p.found, c.found);
    EXPECT_EQ(p.requiresAuth, c.requiresAuth);
    EXPECT_EQ(p.jsonBody, c.jsonBody);
    EXPECT_EQ(p.maxBodyBytes, c.maxBodyBytes);
  }
}

TEST(Routing, UnknownPathsAre404AndWrongMethods405) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  expectError(server.get("/api/nothing", ann.accessToken), 404);
  expectError(server.get("/api/notes/verse", ann.accessToken), 405);  // read as a note id, which only PUT and DELETE take
  expectError(server.call("PATCH", "/api/notes", ann.accessToken), 405);
  expectError(server.get("/api/auth/register"), 405);
  expectError(server.post("/api/plans/x/unknown-action", ann.accessToken), 404);
  expectError(server.get("/api/admin/users/x/reset-password", ann.accessToken), 405);
  // Admin routes check the role after the route is found.
  const auto ben = server.registerUser("Ben", "ben@example.org");
  expectError(server.get("/api/admin/stats", ben.accessToken), 403);
}

TEST(JsonRoutes, RefuseOversizedBodiesAndOtherMediaTypes) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const std::map<std::string, std::string> json{{"Content-Type", "application/json"},
                                                {"Authorization", "Bearer " + ann.accessToken}};
  // Within the server's limit but over the route's: a profile is a few fields.
  const std::string bigName = "{\"displayName\":\"" + std::string(body_limits::kSmall, 'x') + "\"}";
  expectError(server.raw("PUT", "/api/users/me", bigName, json), 413);

  // A cross-site form or fetch can send text/plain without asking first; it must not create an account.
  const std::string account = R"({"email":"eve@example.org","password":"Passw0rd!","displayName":"Eve"})";
  for (const auto* type : {"text/plain", "application/x-www-form-urlencoded", "application/jsonx"}) {
    SCOPED_TRACE(type);
    expectError(server.raw("POST", "/api/auth/register", account, {{"Content-Type", type}}), 415);
  }
  expectError(server.raw("POST", "/api/auth/register", account), 415);
  expectError(server.post("/api/auth/login", "", {{"email", "eve@example.org"}, {"password", kPassword}}), 401);
  // Parameters and letter case of the media type do not matter.
  EXPECT_EQ(server.raw("POST", "/api/auth/register", account, {{"Content-Type", "Application/JSON; charset=utf-8"}}).status,
            200);
  // Actions without a body need no media type.
  EXPECT_EQ(server.raw("POST", "/api/auth/logout", "", {{"Authorization", "Bearer " + ann.accessToken}}).status, 204);
}

TEST(JsonRoutes, DeepNestingIsRefusedWithAMessage) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const std::string deep = "{\"content\":" + std::string(200, '[') + std::string(200, ']') + "}";
  const auto r = server.raw("POST", "/api/notes", deep,
                            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ann.accessToken}});
  expectError(r, 400);
  EXPECT_NE(r.json()["description"].get<std::string>().find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace orlavex::server::test
