// Accounts and sessions against the real server on a loopback port.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "account_rules.hpp"
#include "support.hpp"
#include "tokens.hpp"
#include "util.hpp"

namespace orlavex::server::test {
namespace {

// Two server processes started together on a fresh folder once disagreed:
// one read the other's secret while it was still being written.
TEST(SigningSecret, ProcessesStartingTogetherAllGetTheSameWholeSecret) {
  const auto dir = std::filesystem::temp_directory_path() / ("orlavex-secret-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, so that the eight calls
  // really compete to create the secret.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::future<std::string>> starts;
  for (int i = 0; i < 8; ++i)
    starts.push_back(std::async(std::launch::async, [&] { return loadOrCreateSigningSecret(dir.string()); }));
  // A future gives its value once, so the first is kept and the loop goes on from the second.
  const std::string first = starts[0].get();
  EXPECT_EQ(first.size(), 64u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i].get(), first);
  // The keyword is needed here because stat is also the name of a function.
  struct stat info {};
  ASSERT_EQ(::stat((dir / "jwt-secret").c_str(), &info), 0);
  // The mask drops the file type and leaves the permission bits: the owner may read and write,
  // nobody else may do anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary copies are left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

TEST(Accounts, RegistrationMakesMembersAndOnlyTheNamedAddressAdmin) {
  TestServer server([](Settings& s) { s.adminEmail = "ann@example.org"; });
  // The first account of a server is nothing special: a page could claim an empty server.
  EXPECT_EQ(server.registerUser("Ben", "ben@example.org").user["role"], "Member");
  // The typed address differs from the configured one in case and in spaces, so the role depends
  // on comparing the normalised form.
  const auto named = server.post("/api/auth/register", "",
                                 {{"email", " Ann@Example.org "}, {"password", kPassword}, {"displayName", " Ann "}});
  ASSERT_EQ(named.status, 200) << named.body;
  const auto j = named.json();
  EXPECT_EQ(j["user"]["role"], "Admin");
  EXPECT_EQ(j["user"]["displayName"], "Ann");
  EXPECT_EQ(j["user"]["email"], "ann@example.org");
  EXPECT_TRUE(isUuid(j["user"]["id"].get<std::string>()));
  EXPECT_EQ(j["user"]["isActive"], true);
  EXPECT_EQ(j["user"]["churchId"], nullptr);
  EXPECT_FALSE(j["accessToken"].get<std::string>().empty());
  EXPECT_FALSE(j["refreshToken"].get<std::string>().empty());
  // The role is read again through the new token, which shows that it was stored and not just put
  // into the registration answer.
  const auto me = server.get("/api/users/me", j["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["role"], "Admin");
}

TEST(Accounts, AnExistingAccountNamedAtStartBecomesAdmin) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/orlavex-admin-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  Settings s;
  s.dataDir = tmpl;
  {
    // The context is used without a server around it. It sits in a block of its own so that it is
    // closed before the second one opens the same data.
    AppContext ctx(s);
    User u;
    u.id = newUuid();
    u.email = "cara@example.org";
    u.displayName = "Cara";
    // Nobody signs in here, so this need not be a real hash.
    u.passwordHash = "x";
    u.role = "Member";
    u.createdAt = nowIso();
    ASSERT_TRUE(insertUser(ctx.db, u));
    EXPECT_FALSE(hasActiveAdmin(ctx.db));
  }
  s.adminEmail = "cara@example.org";
  // Building the context is all it takes to promote the account: no sign-in or request happens
  // between here and the checks.
  AppContext restarted(s);
  EXPECT_EQ(findUserByEmail(restarted.db, "cara@example.org")->role, "Admin");
  EXPECT_TRUE(hasActiveAdmin(restarted.db));
  std::filesystem::remove_all(tmpl);

  Settings parsed;
  const char* argv[] = {"x", "--data", "/tmp/x", "--admin-email", " Cara@EXAMPLE.org"};
  // The count includes the program name, as in main. The address on the command line is trimmed
  // and lower-cased like a registered one, otherwise it would not match the stored account.
  ASSERT_TRUE(parseSettings(5, argv, parsed).ok);
  EXPECT_EQ(parsed.adminEmail, "cara@example.org");
  // A value that is no address is refused at once, instead of starting a server whose admin could
  // never register.
  const char* bad[] = {"x", "--data", "/tmp/x", "--admin-email", "cara"};
  EXPECT_FALSE(parseSettings(5, bad, parsed).ok);
  EXPECT_NE(helpText().find("--admin-email EMAIL"), std::string::npos);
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

// Addresses that look the same to a person are one account.
TEST(Accounts, EmailAddressesAreFoldedToOneForm) {
  // What is typed, and the form it is stored in; nullopt means refused. Some literals are split in
  // two because a \x escape takes in every hex digit that follows: without the break, the "a" of
  // "ann" would become part of the escape before it. The NUL case gives its length, 16, since the
  // text would otherwise end at the NUL.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ann@example.org", "ann@example.org"},
      {"  Ann@Example.ORG\t", "ann@example.org"},
      {"\xef\xbd\x81nn@example.org", "ann@example.org"},  // full-width a
      {"\xef\xbc\xa1\xef\xbd\x8e\xef\xbd\x8e\xef\xbc\xa0" "example\xef\xbc\x8eorg", "ann@example.org"},  // all full-width
      {"\xe3\x80\x80" "ann@example.org\xe3\x80\x80", "ann@example.org"},  // ideographic spaces around
      {"\xc3\x89lise@example.org", "\xc3\xa9lise@example.org"},           // Latin-1 capital lower-cased
      {std::string("ann\x00@example.org", 16), std::nullopt},                                  // control characters
      {"ann@exa\x07mple.org", std::nullopt},
      {"an\xe2\x80\x8bn@example.org", std::nullopt},  // zero-width space
      {"\xc2\x85" "ann@example.org", std::nullopt},       // C1 control
      {"ann@ex\xff" "ample.org", std::nullopt},            // not UTF-8
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    // The function alone is tested here; the requests below check that registration and sign-in
    // both go through it.
    EXPECT_EQ(normaliseEmail(std::string(typed)), expected);
  }

  TestServer server;
  server.registerUser("Ann", "ann@example.org");
  // Written with a full-width first letter, which folds to the address Ann already has: a second
  // registration must conflict, and signing in with it must reach her account.
  const auto fullWidth = std::string("\xef\xbd\x81nn@example.org");
  expectError(server.post("/api/auth/register", "",
                          {{"email", fullWidth}, {"password", kPassword}, {"displayName", "Twin"}}),
              409);
  EXPECT_NO_THROW(server.login(fullWidth));
  expectError(server.post("/api/auth/register", "",
                          {{"email", std::string("bo\x01@example.org")}, {"password", kPassword}, {"displayName", "B"}}),
              400);
}

TEST(Accounts, PasswordsAreMeasuredInCharactersAndRefuseControlCharacters) {
  // The flag says whether the password is acceptable. The refused ones with a control character
  // are long enough and mixed enough apart from it, save the NUL one, which has no more than eight
  // characters in all. The last one, at 1,027 characters, has every kind of character asked for
  // and fails on length alone.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Passw0rd", true},
      {"Pass w0rd", true},                                    // spaces are fine
      {"P\xc3\xa4ssw0rd", true},                              // 8 characters, 9 bytes
      {"Ab1d\xc3\xa9" "f\xc3\xa9", false},                       // 7 characters, 9 bytes
      {std::string("Ab1\0\0\0\0\0", 8), false},                // NUL characters
      {"Passw0rd\t", false},
      {"Passw0rd\x7f", false},
      {"Passw0rd\xc2\x9b", false},                            // C1 control
      {"passw0rd", false},
      {std::string(1025, 'a') + "A1", false},
  };
  for (const auto& [password, acceptable] : cases) {
    SCOPED_TRACE(password);
    // The function returns the problem, so an empty result means the password is accepted.
    EXPECT_EQ(!passwordProblem(password).has_value(), acceptable);
  }
  TestServer server;
  // The length is given so that the five NULs reach the server; as a plain literal the password
  // would end after "Ab1".
  const auto nul = server.post("/api/auth/register", "",
                               {{"email", "n@example.org"}, {"password", std::string("Ab1\0\0\0\0\0", 8)}, {"displayName", "N"}});
  expectError(nul, 400);
  // Eight characters are enough, so the answer has to name the control characters and not the
  // length.
  EXPECT_EQ(nul.json()["description"], "Password must not contain control characters.");
  const auto shortOne = server.post("/api/auth/register", "",
                                    {{"email", "n@example.org"}, {"password", "Ab1d\xc3\xa9" "f\xc3\xa9"}, {"displayName", "N"}});
  expectError(shortOne, 400);
  // Nine bytes but seven characters: a count of bytes would have let this one through.
  EXPECT_EQ(shortOne.json()["description"], kPasswordRule);
}

TEST(Accounts, RegistrationRefusesWeakPasswordsAndBadFields) {
  TestServer server;
  // Each body breaks one rule and keeps the others, so a rule that stopped working shows up in its
  // own row. The bodies with a valid address all use the same one, which is what lets the
  // registration at the end prove that none of them was stored.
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
  // None of them created an account.
  EXPECT_NO_THROW(server.registerUser("A", "a@example.org"));
}

TEST(Accounts, MalformedAndOversizedBodiesGetReadableRefusals) {
  // A small limit lets a body of a few kilobytes stand for an oversized one.
  TestServer server([](Settings& s) { s.maxBodyBytes = 2048; });
  const auto account = server.registerUser("Ann", "ann@example.org");
  // These go out through raw(), which sends the text as it stands, so the headers a JSON request
  // needs are given by hand. The token is there for the addresses that ask for one.
  const std::map<std::string, std::string> json{{"Content-Type", "application/json"},
                                                {"Authorization", "Bearer " + account.accessToken}};
  // Broken JSON, valid JSON that is not an object, a field of the wrong type, and deep nesting.
  // The nested body is 2,009 bytes, just under the limit of 2,048, so it is refused for its
  // content and not for its size.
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
  // An unknown address gets the same status as a wrong password, so the status does not reveal
  // which addresses have an account.
  expectError(server.post("/api/auth/login", "", {{"email", "nobody@example.org"}, {"password", kPassword}}), 401);
  const auto ok = server.login("ann@example.org");
  EXPECT_EQ(ok.user["email"], "ann@example.org");
}

// Sends no access token, since a client refreshes when that one has run out. The plain reply is
// returned so that tests can look at refusals as well.
Reply refreshWith(TestServer& server, const std::string& token) {
  return server.post("/api/auth/refresh", "", {{"refreshToken", token}});
}

TEST(Sessions, RefreshRotatesAndAnswersTwoTabsAlikeWithinTheGrace) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  const auto first = refreshWith(server, account.refreshToken);
  ASSERT_EQ(first.status, 200) << first.body;
  const auto rotated = first.json()["refreshToken"].get<std::string>();
  EXPECT_NE(rotated, account.refreshToken);
  EXPECT_EQ(first.json()["user"]["id"], account.id);

  // A second tab restoring with the same token moments later gets the same successor and a working access token.
  const auto second = refreshWith(server, account.refreshToken);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json()["refreshToken"], rotated);
  // Both tabs must end up signed in: the second answer may not cancel the access token that the
  // first one handed out.
  for (const auto& reply : {first, second}) EXPECT_EQ(server.get("/api/users/me", reply.json()["accessToken"]).status, 200);

  // The session goes on from the successor; the old token still leads to the newest one.
  const auto third = refreshWith(server, rotated);
  ASSERT_EQ(third.status, 200);
  const auto newest = third.json()["refreshToken"].get<std::string>();
  EXPECT_NE(newest, rotated);
  // The oldest token yields the newest one instead of a fresh branch, so a late tab joins the
  // session where it now stands.
  EXPECT_EQ(refreshWith(server, account.refreshToken).json()["refreshToken"], newest);
  EXPECT_EQ(refreshWith(server, newest).status, 200);

  // An absent token counts as not signed in, 401, just like an unknown one. A number is a
  // malformed request, 400.
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", nullptr}}), 401);
  expectError(refreshWith(server, "made-up"), 401);
  expectError(server.post("/api/auth/refresh", "", {{"refreshToken", 7}}), 400);
}

TEST(Sessions, AReusedTokenPastTheGraceEndsItsWholeSessionOnly) {
  // With no grace at all, the second use of a token already counts as reuse, so the test need not
  // wait.
  TestServer server([](Settings& s) { s.refreshReuseGraceSeconds = 0; });
  const auto phone = server.registerUser("Ann", "ann@example.org");
  const auto laptop = server.login("ann@example.org");
  // The first use is the legitimate one and succeeds; it also hands out the tokens that must stop
  // working below.
  const auto rotated = refreshWith(server, phone.refreshToken).json();
  ASSERT_TRUE(rotated.contains("refreshToken"));

  // This refusal is also what ends the session, so it has to come before the next three checks.
  expectError(refreshWith(server, phone.refreshToken), 401);  // someone else holds this session's tokens
  // The successor was never misused, yet it goes too: the server cannot tell which of the two
  // holders is the rightful one.
  expectError(refreshWith(server, rotated["refreshToken"]), 401);
  expectError(server.get("/api/users/me", rotated["accessToken"]), 401);
  // Neither access token has run out, so a 401 shows that requests look at the session and not
  // just at signature and expiry.
  expectError(server.get("/api/users/me", phone.accessToken), 401);
  // Another sign-in of the same person is a session of its own.
  EXPECT_EQ(server.get("/api/users/me", laptop.accessToken).status, 200);
  EXPECT_EQ(refreshWith(server, laptop.refreshToken).status, 200);
}

// One kept-alive connection, as a browser or a load balancer holds it: requests
// written one after the other, each answer read whole before the next.
class KeptAlive {
 public:
  // When this throws, the destructor does not run, and there is no open descriptor that would need
  // it.
  explicit KeptAlive(std::uint16_t port) : fd_(connectLoopback(port)), port_(port) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to the test server");
  }
  ~KeptAlive() { ::close(fd_); }
  // Returns the status, or -1 when the connection fails or is closed early, so that a lost
  // connection is not mistaken for a refusal. There is no "Connection: close" here: HTTP/1.1 keeps
  // the connection open by default.
  int get(const std::string& target, const std::string& token) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    // A short write counts as a failure, because the server would be left waiting for the rest of
    // the request.
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return -1;
    std::string in;
    char buf[4096];
    std::size_t headerEnd;
    // A read may end anywhere, so the search is repeated over all that has come in; part of the
    // body may already be behind the blank line.
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
      const auto n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return -1;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const auto lengthAt = toLower(in.substr(0, headerEnd)).find("content-length:");
    // The 15 is the length of "content-length:", and stoul skips the space after it. An answer
    // without the header is taken to have no body.
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(in.substr(lengthAt + 15));
    // Reads up to the exact end of the body. With the blank line at 200 and a length of 50 that is
    // 254 bytes; anything left unread would be taken for the start of the next answer.
    while (in.size() < headerEnd + 4 + length) {
      const auto n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return -1;
      in.append(buf, static_cast<std::size_t>(n));
    }
    return std::stoi(in.substr(9, 3));
  }

 private:
  // Owned by this object and closed once, in the destructor, so the object should be passed by
  // reference and not copied.
  int fd_;
  std::uint16_t port_;
};

// A connection remembers the last token whose signature checked out; that
// must never stand in for the checks that can change between two requests.
TEST(Sessions, AConnectionThatRemembersATokenStillRefusesWhatChangedSince) {
  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  const auto ben = server.registerUser("Ben", "ben@example.org");
  KeptAlive connection(server.port());
  // From here on the connection has Ann's token as its last checked one.
  ASSERT_EQ(connection.get("/api/users/me", ann.accessToken), 200);

  // Another token on the same connection is checked on its own.
  std::string forged = ann.accessToken;
  // Picks a letter that differs from the present one, so that the token really changes whatever it
  // ends in.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(connection.get("/api/users/me", forged), 401);
  EXPECT_EQ(connection.get("/api/users/me", ben.accessToken), 200);
  // Going to Ben's token and back shows that each answer follows the token in its own request, not
  // the one seen before.
  EXPECT_EQ(connection.get("/api/users/me", ann.accessToken), 200);

  // A token that expires while remembered.
  const TokenSigner shortLived(loadOrCreateSigningSecret(server.dataDir() + "/data"), 1);
  const auto claims = shortLived.verify(ann.accessToken);
  ASSERT_TRUE(claims);
  // Takes over the session and version of Ann's real token, so the short lifetime is the one thing
  // that can make this token fail.
  const auto brief = shortLived.issue(ann.id, claims->sessionVersion, "Member", claims->sessionId);
  ASSERT_EQ(connection.get("/api/notes", brief), 200);
  // More than twice the lifetime, so that a clock counting in whole seconds has passed the expiry
  // as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(connection.get("/api/notes", brief), 401);

  // Signing out elsewhere ends the remembered token's session at once.
  ASSERT_EQ(connection.get("/api/notes", ann.accessToken), 200);
  ASSERT_EQ(server.post("/api/auth/logout", ann.accessToken).status, 204);
  EXPECT_EQ(connection.get("/api/notes", ann.accessToken), 401);
}

TEST(Sessions, SignOutEndsThisSessionAndSignOutEverywhereEndsAll) {
  TestServer server;
  // Four sign-ins of one person are four sessions, which are ended below in different ways.
  const auto phone = server.registerUser("Ann", "ann@example.org");
  const auto laptop = server.login("ann@example.org");
  const auto tablet = server.login("ann@example.org");
  const auto kiosk = server.login("ann@example.org");
  // Tries both halves of a sign-in: the access token as it is, and a new one fetched with the
  // refresh token. The laptop goes through this twice with the same refresh token, so it relies on
  // the reuse grace that this server leaves at its default.
  const auto stillWorks = [&](const Account& device) {
    return server.get("/api/users/me", device.accessToken).status == 200 &&
           server.get("/api/users/me", refreshWith(server, device.refreshToken).json()["accessToken"]).status == 200;
  };

  // By the access token.
  ASSERT_EQ(server.post("/api/auth/logout", phone.accessToken).status, 204);
  expectError(server.get("/api/users/me", phone.accessToken), 401);
  expectError(refreshWith(server, phone.refreshToken), 401);
  // Signing out twice is no error, so a client may repeat the request when it missed the answer.
  EXPECT_EQ(server.post("/api/auth/logout", phone.accessToken).status, 204);  // already gone

  // By the refresh token, with an access token that has expired meanwhile.
  const TokenSigner signer(loadOrCreateSigningSecret(server.dataDir() + "/data"), 900);
  // The session id is taken from the real token so that the expired copy below names the same
  // session.
  const auto tabletSession = signer.verify(tablet.accessToken)->sessionId;
  // A negative lifetime puts the expiry a minute into the past, which saves waiting for a real
  // token to run out.
  const std::string expired = TokenSigner(loadOrCreateSigningSecret(server.dataDir() + "/data"), -60)
                                  .issue(tablet.id, 1, "Member", tabletSession);
  ASSERT_EQ(server.post("/api/auth/logout", expired, {{"refreshToken", tablet.refreshToken}}).status, 204);
  expectError(refreshWith(server, tablet.refreshToken), 401);
  // The refresh token was enough to end the session, so the tablet's real access token, not yet
  // expired, stops working as well.
  expectError(server.get("/api/users/me", tablet.accessToken), 401);
  EXPECT_TRUE(stillWorks(laptop));
  EXPECT_TRUE(stillWorks(kiosk));

  // Fields of the wrong type are refused instead of being read as absent; otherwise the valid
  // access token would sign the laptop out.
  for (const auto& body : {nlohmann::json{{"everywhere", "yes"}}, nlohmann::json{{"refreshToken", 5}}}) {
    SCOPED_TRACE(body.dump());
    expectError(server.post("/api/auth/logout", laptop.accessToken, body), 400);
  }
  // Everywhere needs a valid access token.
  expectError(server.post("/api/auth/logout", "", {{"everywhere", true}}), 401);
  expectError(server.post("/api/auth/logout", expired, {{"everywhere", true}}), 401);
  // None of the refused requests may have ended anything.
  EXPECT_TRUE(stillWorks(laptop));

  // A fresh sign-in makes the request, so the list below covers the caller's own session along
  // with two it does not name. Phone and tablet are left out because they are already signed out.
  const auto current = server.login("ann@example.org");
  ASSERT_EQ(server.post("/api/auth/logout", current.accessToken, {{"everywhere", true}}).status, 204);
  for (const auto& device : {laptop, kiosk, current}) {
    expectError(server.get("/api/users/me", device.accessToken), 401);
    expectError(refreshWith(server, device.refreshToken), 401);
  }
}

// Password hashes are slow on purpose; they must not hold up other people's requests.
TEST(Sessions, OtherRequestsAreAnsweredWhileAPasswordIsBeingChecked) {
  // Holds back password work on the hashing threads until the test lets it go. Both fields are
  // read and changed under the mutex.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Open at first, so that the registration below can finish.
    bool open = true;
    // Counts the jobs that have reached the gate and never goes down, so the test can wait for a
    // certain total.
    int held = 0;
    void release() {
      std::lock_guard<std::mutex> lock(m);
      open = true;
      cv.notify_all();
    }
  };
  // Shared, because the wrapped jobs keep hold of the gate on the server's threads.
  auto gate = std::make_shared<Gate>();
  // Replaces the server's way of handing off slow work by one that stops at the gate first. The
  // capture copies the old function before the assignment happens, so the wrapper calls the real
  // pool and not itself.
  TestServer server({}, [gate](AppContext& ctx) {
    ctx.offload = [gate, pool = ctx.offload](std::function<void()> work, std::function<void()> then) {
      pool(
          [gate, work] {
            std::unique_lock<std::mutex> lock(gate->m);
            // Counted and announced before waiting, so the test learns that a job has arrived even
            // while it is held.
            ++gate->held;
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->open; });
            // The lock is given back before the hashing starts; keeping it would make other jobs,
            // and the test itself, wait for the whole computation.
            lock.unlock();
            work();
          },
          then);
    };
  });
  // Goes through the open gate and brings the count to 1.
  const auto account = server.registerUser("Ann", "ann@example.org");
  {
    // Closed after the registration, so the next password job is the one that gets stuck.
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = false;
  }
  struct Opener {
    std::shared_ptr<Gate> gate;
    ~Opener() { gate->release(); }
  } opener{gate};

  // Runs on its own thread because this request cannot finish until the gate opens.
  auto signIn = std::async(std::launch::async, [&] {
    return server.post("/api/auth/login", "", {{"email", account.email}, {"password", kPassword}}).status;
  });
  {
    std::unique_lock<std::mutex> lock(gate->m);
    // One job from the registration and one from the sign-in make 2. Without this wait the other
    // request might be answered before the password check had begun, and the test would pass
    // without showing anything.
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->held == 2; }))
        << "the sign-in never handed its password check to the hashing threads";
  }
  // Also on its own thread, so that a server that does stall gives a failed check after 20 seconds
  // and not a test that hangs.
  auto other = std::async(std::launch::async, [&] { return server.get("/api/notes", account.accessToken).status; });
  // Noted before the gate opens: afterwards the request would be answered in any case.
  const bool answeredMeanwhile = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must come before the futures are read, since the sign-in is still held at the gate.
  gate->release();
  EXPECT_TRUE(answeredMeanwhile) << "a request waited for another request's password check";
  EXPECT_EQ(other.get(), 200);
  EXPECT_EQ(signIn.get(), 200);
}

TEST(Sessions, ChangingThePasswordChecksTheOldOneAndEndsSessions) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  // A wrong current password is 400 and not 401: the caller is properly signed in, and the same
  // token is used for the next two requests.
  expectError(server.post("/api/auth/change-password", account.accessToken,
                          {{"currentPassword", "Wrong0ne"}, {"newPassword", "N3wPassword"}}),
              400);
  // The current password is right here; the new one has every kind of character needed but is only
  // seven long.
  expectError(server.post("/api/auth/change-password", account.accessToken,
                          {{"currentPassword", kPassword}, {"newPassword", "short1A"}}),
              400);
  ASSERT_EQ(server.post("/api/auth/change-password", account.accessToken,
                        {{"currentPassword", kPassword}, {"newPassword", "N3wPassword"}})
                .status,
            204);
  // The change ends the very session that asked for it, so the client has to sign in again with
  // the new password.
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
  const std::string sid = TokenSigner(loadOrCreateSigningSecret(server.dataDir() + "/data"), 900)
                              .verify(account.accessToken)
                              ->sessionId;
  // Each part is well formed and the session exists; the signing key is the one thing wrong with
  // it.
  const std::string foreign = TokenSigner(std::string(64, 'k'), 900).issue(account.id, 1, "Admin", sid);
  // Unsigned ("none") token with the same payload.
  const std::string payload = account.accessToken.substr(account.accessToken.find('.') + 1,
                                                         account.accessToken.rfind('.') - account.accessToken.find('.') - 1);
  // A token has three parts divided by dots. The middle one is reused as it is, and the dot at the
  // end leaves the signature empty.
  const std::string unsignedToken = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0." + payload + ".";
  // Properly signed by the server but past its expiry.
  const std::string expired =
      TokenSigner(loadOrCreateSigningSecret(server.dataDir() + "/data"), -60).issue(account.id, 1, "Admin", sid);
  // Properly signed and current, but naming no session.
  const std::string sessionless =
      TokenSigner(loadOrCreateSigningSecret(server.dataDir() + "/data"), 900).issue(account.id, 1, "Admin", "");
  // One status for all of them: the answer does not tell which check a token failed.
  for (const auto& token : {tampered, foreign, unsignedToken, expired, sessionless, std::string("garbage")}) {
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
    // An empty object is not a valid body for several of these, so 401 instead of 400 shows that
    // the token is asked for before the fields are looked at. The admin addresses also answer 401
    // here and not 403, since nobody is known yet.
    expectError(server.call(method, path, "", nlohmann::json::object()), 401);
  }
}

TEST(Profile, DisplayNameCanBeChanged) {
  TestServer server;
  const auto account = server.registerUser("Ann", "ann@example.org");
  // The spaces around the name are trimmed, as they are at registration.
  const auto r = server.call("PUT", "/api/users/me", account.accessToken, {{"displayName", "  Ann Lee "}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["displayName"], "Ann Lee");
  // Read again in a separate request, which shows that the new name was stored.
  EXPECT_EQ(server.get("/api/users/me", account.accessToken).json()["displayName"], "Ann Lee");
  expectError(server.call("PUT", "/api/users/me", account.accessToken, {{"displayName", ""}}), 400);
}

TEST(Secrets, SigningSecretIsOwnerOnlyAndSurvivesRestarts) {
  char tmpl[] = "/tmp/orlavex-secret-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The first call finds an empty folder and creates the secret; the second call below must read
  // the same one back. If it made a new one, a restart would turn all issued tokens invalid.
  const std::string first = loadOrCreateSigningSecret(dir);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/jwt-secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(loadOrCreateSigningSecret(dir), first);
  EXPECT_GE(first.size(), 32u);
  std::remove((dir + "/jwt-secret").c_str());
  // rmdir removes empty folders only, so the secret has to be deleted first.
  rmdir(dir.c_str());
}

TEST(Sessions, AFileFromBeforeSessionsStartsAndItsOldTokensAskForASignIn) {
  if (!testPostgresUrl().empty()) GTEST_SKIP() << "about SQLite files older servers wrote";
  char tmpl[] = "/tmp/orlavex-sessions-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string refreshToken;
  {
    // The folder is fixed by the test so that the second server opens the database the first one
    // leaves behind.
    TestServer server([&](Settings& s) { s.dataDir = dir; });
    // The client's copy of the token outlives the table that knew it. The replacement table below
    // gets a row with the hash 'old', which belongs to no real token, so the second server has an
    // old-style row to deal with and no record of this one.
    refreshToken = server.registerUser("Ann Lee", "ann@example.org").refreshToken;
    // Put back the token table as older servers kept it: per user, without sessions.
    server.db().exec(
        "DROP TABLE refresh_tokens;"
        "CREATE TABLE refresh_tokens (token_hash TEXT PRIMARY KEY NOT NULL, user_id TEXT NOT NULL, "
        "session_version INTEGER NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0, "
        "created_at TEXT NOT NULL);"
        "INSERT INTO refresh_tokens SELECT token_hash, 'u', 1, 9999999999, 0, 'x' FROM auth_sessions, "
        "(SELECT 'old' AS token_hash);");
  }
  {
    // Starting is a check in itself: opening a database whose token table lacks the session
    // columns must not fail.
    TestServer server([&](Settings& s) { s.dataDir = dir; });
    expectError(server.post("/api/auth/refresh", "", {{"refreshToken", refreshToken}}), 401);
    // Accounts and passwords are in another table and stay, so all that is asked of people is to
    // sign in once more.
    const auto again = server.login("ann@example.org");
    // A token issued after the upgrade can be refreshed, which shows that the new way of keeping
    // sessions works in the old file.
    const auto r = server.post("/api/auth/refresh", "", {{"refreshToken", again.refreshToken}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // Both servers are gone by now, so nothing has the database open any more.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orlavex::server::test
