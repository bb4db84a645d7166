// Static front end, CORS for the app's origins, hub negotiation and settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings.hpp"
#include "support.hpp"

namespace orlavex::server::test {
namespace {

namespace fs = std::filesystem;

// Lays out a web root at root/site with a secret file beside it, so the tests can tell what may be
// served from what must not leave. Each test gets its own directory and server.
struct StaticSite : ::testing::Test {
  // The process id keeps test programs running at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("orlavex-web-" + std::to_string(::getpid()));
  std::unique_ptr<TestServer> server;

  void SetUp() override {
    fs::create_directories(root / "site" / "assets");
    // These streams are temporaries, closed at the end of their statement, so the files are
    // complete before the server starts.
    std::ofstream(root / "site" / "index.html") << "<!doctype html><title>Orlavex</title>";
    std::ofstream(root / "site" / "assets" / "app.js") << "console.log('hi')";
    std::ofstream(root / "secret.txt") << "outside the web root";
    // The link's own path stays inside the root and has no dots in it, so a check of the path text
    // alone would let it through.
    fs::create_symlink(root / "secret.txt", root / "site" / "link.txt");
    server = std::make_unique<TestServer>([&](Settings& s) { s.webRoot = (root / "site").string(); });
  }
  void TearDown() override {
    // The server goes first, so that nothing serves from the directory while it is removed.
    server.reset();
    fs::remove_all(root);
  }
};

TEST_F(StaticSite, ServesTheFrontEnd) {
  const auto index = server->get("/");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!doctype html><title>Orlavex</title>");
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  const auto script = server->get("/assets/app.js");
  ASSERT_EQ(script.status, 200);
  EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
  expectError(server->get("/assets/missing.js"), 404);
  // Pages carry a policy: scripts only from the server, API and hub only at its own origins.
  const std::string policy = index.header("content-security-policy");
  const std::string own = "127.0.0.1:" + std::to_string(server->port());
  // The semicolon after script-src 'self' is part of the match: it proves that no further source
  // follows in that directive.
  for (const std::string& part : std::vector<std::string>{"default-src 'self'", "script-src 'self';", "object-src 'none'",
                                 "frame-ancestors 'none'", "http://" + own, "ws://" + own})
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST_F(StaticSite, NothingOutsideTheRootIsReachable) {
  for (const auto* target : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt",
                             "/assets/%2e%2e%2f%2e%2e%2fsecret.txt", "/link.txt", "/assets", "/%00"}) {
    SCOPED_TRACE(target);
    const auto r = server->raw("GET", target);
    EXPECT_TRUE(r.status == 404 || r.status == 400) << r.status;
    EXPECT_EQ(r.body.find("outside the web root"), std::string::npos);
  }
}

TEST(Cors, AppOriginsGetTheirExactOriginWithCredentials) {
  TestServer server([](Settings& s) { s.allowedOrigins = {"orlavex://localhost", "http://localhost:1420"}; });
  // The server's own address and its localhost name are not in allowedOrigins, yet both are
  // expected to be accepted with the port it runs on.
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string ownByName = "http://localhost:" + std::to_string(server.port());
  for (const auto& origin : {std::string("orlavex://localhost"), std::string("http://localhost:1420"), own, ownByName}) {
    SCOPED_TRACE(origin);
    // A browser sends this OPTIONS request first when a page wants to use such headers across
    // origins, and goes on only if the answer allows them.
    const auto preflight = server.raw("OPTIONS", "/hubs/collaboration/negotiate?negotiateVersion=1", "",
                                      {{"Origin", origin},
                                       {"Access-Control-Request-Method", "POST"},
                                       {"Access-Control-Request-Headers", "authorization,x-requested-with,x-signalr-user-agent"}});
    EXPECT_EQ(preflight.status, 204);
    // With credentials a browser rejects the wildcard *, so the answer must repeat the origin
    // itself.
    EXPECT_EQ(preflight.header("access-control-allow-origin"), origin);
    EXPECT_EQ(preflight.header("access-control-allow-credentials"), "true");
    EXPECT_NE(preflight.header("access-control-allow-headers").find("authorization"), std::string::npos);
    // The empty object holds no email or password. The status is not checked: the headers must be
    // there even when the sign-in fails, or the page could not read why.
    const auto call = server.raw("POST", "/api/auth/login", "{}", {{"Origin", origin}});
    EXPECT_EQ(call.header("access-control-allow-origin"), origin);
    EXPECT_EQ(call.header("access-control-allow-credentials"), "true");
  }
  const auto stranger = server.raw("OPTIONS", "/api/auth/login", "",
                                   {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  expectError(stranger, 403);
  // Another port on this machine is another origin.
  EXPECT_EQ(server.raw("POST", "/api/auth/login", "{}", {{"Origin", "http://localhost:1"}}).header("access-control-allow-origin"), "");
  EXPECT_EQ(stranger.header("access-control-allow-origin"), "");
  // A hostile name that resolves to this server (DNS rebinding) is still a stranger,
  // whatever Host header its page sends; so is the development server unless configured.
  const std::string rebound = "http://evil.example:" + std::to_string(server.port());
  // Host names the same host and port as the rebound origin, so a server that merely compared the
  // two would accept it. Port 1421 is one off the configured 1420.
  for (const auto& origin : {rebound, std::string("http://localhost:1421")})
    EXPECT_EQ(server.raw("POST", "/api/auth/login", "{}",
                         {{"Origin", origin}, {"Host", "evil.example:" + std::to_string(server.port())}})
                  .header("access-control-allow-origin"),
              "")
        << origin;
  // No preflight comes before this POST; without the header the browser keeps the answer from the
  // page.
  EXPECT_EQ(server.raw("POST", "/api/auth/login", "{}", {{"Origin", "https://evil.example"}})
                .header("access-control-allow-origin"),
            "");
}

// The desktop app runs on its own origin: a throttled sign-in must tell it, readably, when to try again.
TEST(Cors, TheAppCanReadWhenToRetryAThrottledSignIn) {
  TestServer server([](Settings& s) {
    s.allowedOrigins = {"orlavex://localhost"};
    // One failure is allowed: the first wrong password gets 401, the second 429.
    s.signInFailuresPerAccount = 1;
  });
  server.registerUser("Ann", "ann@example.org");
  const std::string wrong = R"({"email":"ann@example.org","password":"Wrong0ne!"})";
  const std::map<std::string, std::string> fromApp = {{"Origin", "orlavex://localhost"},
                                                      {"Content-Type", "application/json"}};
  EXPECT_EQ(server.raw("POST", "/api/auth/login", wrong, fromApp).status, 401);
  const auto refused = server.raw("POST", "/api/auth/login", wrong, fromApp);
  expectError(refused, 429);
  // std::stoi throws on an empty or non-numeric value, so a missing Retry-After fails the test
  // too.
  EXPECT_GT(std::stoi(refused.header("retry-after")), 0);
  EXPECT_EQ(refused.header("access-control-allow-origin"), "orlavex://localhost");
  // Scripts on another origin can read just a few basic response headers unless the server exposes
  // more, and Retry-After is not one of them.
  EXPECT_EQ(refused.header("access-control-expose-headers"), "Retry-After");
}

TEST(HubNegotiation, OffersWebSocketsToSignedInUsers) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  const auto r = server.post("/hubs/collaboration/negotiate?negotiateVersion=1", account.accessToken);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["negotiateVersion"], 1);
  EXPECT_FALSE(j["connectionToken"].get<std::string>().empty());
  EXPECT_EQ(j["availableTransports"][0]["transport"], "WebSockets");
  // A plain request (no WebSocket upgrade) at the hub address is refused.
  expectError(server.get("/hubs/collaboration?id=" + j["connectionToken"].get<std::string>(), account.accessToken), 400);
}

TEST(Settings, FlagsAndSettingsFile) {
  const auto path = fs::temp_directory_path() / ("orlavex-settings-" + std::to_string(::getpid()));
  // Covers a comment line and spaces around the equals sign. The stream closes with the statement,
  // before parseSettings opens the file.
  std::ofstream(path) << "# test\nlisten = 0.0.0.0:6000\naccess-token-minutes = 5\nbible-db = /srv/bible.db\n";
  Settings s;
  // A flag's value may be the next argument or follow an equals sign. The count passed below must
  // match this array: ten entries, program name included.
  const char* argv[] = {"orlavex-server", "--config", path.c_str(), "--data", "/tmp/x", "--web", "/srv/web",
                        "--allowed-origins", "orlavex://localhost, https://church.example/", "--refresh-token-days=7"};
  const auto parsed = parseSettings(10, argv, s);
  // Removed before the assertions, since a failed ASSERT_TRUE returns from the test at once.
  fs::remove(path);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(s.listenHost, "0.0.0.0");
  EXPECT_EQ(s.listenPort, 6000);
  EXPECT_EQ(s.accessTokenMinutes, 5);
  EXPECT_EQ(s.refreshTokenDays, 7);
  EXPECT_EQ(s.dataDir, "/tmp/x");
  EXPECT_EQ(s.bibleDb, "/srv/bible.db");
  EXPECT_EQ(s.webRoot, "/srv/web");
  // The comma list is split, the blank after the comma dropped and the closing slash removed,
  // because a browser's Origin header has none.
  EXPECT_EQ(s.allowedOrigins, (std::vector<std::string>{"orlavex://localhost", "https://church.example"}));
  // Repeating --allowed-origin adds to the list instead of replacing it.
  const char* repeated[] = {"x", "--data", "/d", "--allowed-origin", "orlavex://localhost", "--allowed-origin=https://a.example/"};
  Settings r;
  ASSERT_TRUE(parseSettings(6, repeated, r).ok);
  EXPECT_EQ(r.allowedOrigins, (std::vector<std::string>{"orlavex://localhost", "https://a.example"}));
  EXPECT_TRUE(Settings().allowedOrigins.empty());

  // Without --bible-db and --web: the server's own verses, no front end.
  Settings plain;
  // The brackets keep the colons of an IPv6 address apart from the one before the port; the host
  // is stored without them.
  const char* minimal[] = {"x", "--listen", "[::1]:0", "--data", "/tmp/x"};
  ASSERT_TRUE(parseSettings(5, minimal, plain).ok);
  EXPECT_EQ(plain.listenHost, "::1");
  EXPECT_EQ(plain.bibleDb, "");
  EXPECT_EQ(plain.webRoot, "");

  // These cover a missing port, zero where a positive number is needed, unknown flags, empty or
  // missing values, two origins in the singular flag and no data directory. The first entry stands
  // for the program name.
  for (const auto& bad : std::vector<std::vector<const char*>>{{"x", "--data", "/d", "--listen", "nowhere"},
                                                               {"x", "--data", "/d", "--access-token-minutes", "0"},
                                                               {"x", "--data", "/d", "--frobnicate", "1"},
                                                               {"x", "--data", "/d", "--web", ""},
                                                               {"x", "--data", "/d", "--bible-db"},
                                                               {"x", "--data", "/d", "--allowed-origin", "a.example,b.example"},
                                                               {"x", "--data", "/d", "--max-connections", "0"},
                                                               {"x", "--data-dir", "/d"},
                                                               {"x", "--listen", "127.0.0.1:5080"},  // no --data
                                                               {"x", "--data"}}) {
    // Fresh settings, so nothing set by an earlier case can carry over into this one.
    Settings t;
    const auto result = parseSettings(static_cast<int>(bad.size()), bad.data(), t);
    EXPECT_FALSE(result.ok) << bad[bad.size() - 1];
    EXPECT_FALSE(result.error.empty());
  }
  Settings h;
  const char* help[] = {"x", "--help"};
  // Help is asked for without --data, which is otherwise required.
  EXPECT_TRUE(parseSettings(2, help, h).showHelp);
  for (const char* documented : {"--listen HOST:PORT", "--data DIR", "--bible-db FILE", "--web DIR",
                                 "--access-token-minutes", "--refresh-token-days", "listening on http://",
                                 "--allowed-origin ORIGIN", "--max-connections N"})
    EXPECT_NE(helpText().find(documented), std::string::npos) << documented;
}

}  // namespace
}  // namespace orlavex::server::test
