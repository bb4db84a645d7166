// The updater end to end against a manifest server on loopback: releases made
// by the release tool with throwaway minisign keys, installed into a
// temporary install layout, with the installed program checked afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "commands/update/http_fetch.h"
#include "commands/update/install_layout.h"
#include "commands/update/manifest.h"
#include "commands/update/release_version.h"
#include "commands/update/update_commands.h"
#include "fake_shell.h"
#include "lib/commands.h"
#include "loopback_http_server.h"

using namespace orlavex;
using namespace orlavex::test_support;
namespace fs = std::filesystem;

namespace {

// Binary mode brings a package back byte for byte. A file that cannot be opened gives an empty
// string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes missing parent folders first and replaces the content of an existing file. The stream is a
// temporary that closes at the end of its statement, so the script is fully written before its
// mode changes or a caller runs it.
void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// Makes a path one word for the shell; this holds for paths without a single quote in them.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Returns what the command printed on standard output, with any trailing newline, which is why
// version checks compare with "0.1.13\n". The exit status is not kept: a command that fails
// without printing gives an empty string.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// A throwaway minisign key pair without a password.
struct Keys {
  fs::path secret, publicFile;
  std::string configured;  // the build setting: Base64 of the public key file
};
// minisign's -G makes the pair and -W leaves it without a password, so signing later asks for
// nothing. base64 gets -w0 because wrapped output would put line breaks into the setting.
Keys makeKeys(const fs::path& dir, const std::string& name) {
  Keys keys{dir / (name + ".key"), dir / (name + ".pub"), {}};
  const std::string command = "minisign -G -W -p " + quoted(keys.publicFile) + " -s " + quoted(keys.secret) + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "minisign could not make a key";
  keys.configured = output("base64 -w0 " + quoted(keys.publicFile));
  return keys;
}

// Gives each test its own install folder, loopback server and release key. A test publishes a
// release, calls the updater with a context() that points at the server, then looks at the folder,
// the messages and the requests the server received.
class UpdateTest : public ::testing::Test {
 public:
  // Has to stay ahead of keys and root: members are initialised in the order of their declaration,
  // and both use its path.
  TempDir temp;
  LoopbackHttpServer server;
  Keys keys = makeKeys(temp.path(), "release");
  fs::path root = temp.path() / "prefix" / "lib" / "orlavex";
  std::string platform = update::currentPlatformKey();

  void SetUp() override {
    // The installed older version, as the install rules lay it out.
    writeFile(root / "0.1.12" / "bin" / "orlavex", "#!/bin/sh\necho 0.1.12\n", true);
    // The link's target is relative to root, so read_symlink answers plain "0.1.12", the form the
    // checks compare with.
    fs::create_directory_symlink("0.1.12", root / "current");
  }

  // Describes a running 0.1.12 configured with the release key. Each call builds a new one, so a
  // test can change single fields without affecting the next call.
  update::UpdateContext context(const std::string& endpointPath = "/latest.json") {
    update::UpdateContext c;
    c.currentVersion = "0.1.12";
    c.endpoint = server.url(endpointPath);
    c.pubkey = keys.configured;
    c.platformKey = platform;
    const fs::path running = root / "0.1.12" / "bin" / "orlavex";
    // The path is captured by value because the callback outlives this function.
    c.runningExecutable = [running]() -> Result<fs::path> { return running; };
    return c;
  }

  // Makes a release of a program that prints `version` with the release
  // tool, and serves its manifest and package. Answers the manifest.
  Json publish(const std::string& version, const Keys& signer, const std::string& programPath = "bin/orlavex") {
    const fs::path tree = temp.path() / ("tree-" + version);
    // An earlier call with the same version may have left its tree here. Without this step the
    // case that packs "bin/other" would also pack the "bin/orlavex" of a case before it, and the
    // package would hold a program after all.
    fs::remove_all(tree);
    writeFile(tree / programPath, "#!/bin/sh\necho " + version + "\n", true);
    writeFile(tree / "share" / "README", std::string(100000, 'x'));  // several chunks
    const fs::path out = temp.path() / ("release-" + version);
    const std::string command = std::string(ORLAVEX_RELEASE_TOOL) + " --tree " + quoted(tree) + " --version " + version +
                                " --key " + quoted(signer.secret) + " --base-url " + server.url("/files") +
                                " --platform " + platform + " --notes 'Fixes \"quotes\"' --out " + quoted(out) +
                                " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the release tool failed";
    // Kept so that a test can serve the package again altered, cut short or without a length. The
    // file name has to match what the release tool writes, and packagePath has to match the URL
    // the tool builds from the base URL given above.
    packageBytes = readFile(out / ("orlavex-" + version + "-" + platform + ".tar.gz"));
    packagePath = "/files/orlavex-" + version + "-" + platform + ".tar.gz";
    server.answer(packagePath, {200, packageBytes});
    Json manifest = Json::parse(readFile(out / "latest.json"));
    serveManifest(manifest);
    return manifest;
  }
  // Replaces the answer for the manifest, so a test can publish first and then serve an edited
  // copy.
  void serveManifest(const Json& manifest) { server.answer("/latest.json", {200, manifest.dump()}); }

  // Goes through the current link, so it tells which version a user would start now.
  std::string installedOutput() { return output(quoted(root / "current" / "bin" / "orlavex")); }

  // The installed program is the old one, whole, and nothing was left behind.
  void expectUnchanged() {
    // The link, the program behind it and the folder's entries are checked one by one, because an
    // abandoned install could leave the link right and still drop a folder beside it. The lock
    // file may stay.
    EXPECT_EQ(fs::read_symlink(root / "current"), "0.1.12");
    EXPECT_EQ(installedOutput(), "0.1.12\n");
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "0.1.12" || name == "current" || name == ".update-lock") << "left behind: " << name;
    }
  }

  std::string packageBytes;
  std::string packagePath;
  std::vector<Json> messages;
  // Passed to the updater as its progress callback. Messages pile up across calls, so a test with
  // several rounds clears them itself.
  std::function<void(const Json&)> record = [this](const Json& m) { messages.push_back(m); };
};

TEST_F(UpdateTest, InstallsANewerReleaseWithProgressInOrderAndSwitchesCurrent) {
  for (bool sendLength : {true, false}) {
    SCOPED_TRACE(sendLength ? "with a content length" : "without a content length");
    messages.clear();
    // Takes the first round's install back. fs::remove deletes the link itself, not the folder it
    // points to, and it has to go first because create_directory_symlink fails on a name that
    // exists.
    if (!sendLength) {
      fs::remove(root / "current");
      fs::remove_all(root / "0.1.13");
      fs::create_directory_symlink("0.1.12", root / "current");
    }
    const Json manifest = publish("0.1.13", keys);
    EXPECT_EQ(manifest["notes"], "Fixes \"quotes\"");
    // Replaces the answer publish has just set up, so that the length header can be left out in
    // the second round.
    server.answer(packagePath, {200, packageBytes, sendLength});

    auto outcome = update::installAppUpdate(context(), record);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->restart);
    // The path runs through current and not through the version's folder, so restarting picks up
    // whatever the link points to after the switch.
    EXPECT_EQ(*outcome->restart, root / "current" / "bin" / "orlavex");

    // Started, at least one Progress, Installing and Finished. Stopping here on fewer also keeps
    // the index size() - 2 below in range.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.front()["event"], "Started");
    EXPECT_EQ(messages.front()["data"]["contentLength"],
              sendLength ? Json(packageBytes.size()) : Json(nullptr));
    std::uint64_t sum = 0;
    // Covers what lies between Started and the last two messages. With six messages, i takes 1, 2
    // and 3, while 4 is Installing and 5 is Finished. The number of chunks is left open; only
    // their sum has to match the package.
    for (std::size_t i = 1; i + 2 < messages.size(); ++i) {
      EXPECT_EQ(messages[i]["event"], "Progress");
      sum += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, packageBytes.size());
    EXPECT_EQ(messages[messages.size() - 2], Json({{"event", "Installing"}}));
    EXPECT_EQ(messages.back(), Json({{"event", "Finished"}}));

    // The new version starts; the previous one is kept beside it.
    EXPECT_EQ(output(quoted(*outcome->restart)), "0.1.13\n");
    EXPECT_EQ(fs::read_symlink(root / "current"), "0.1.13");
    EXPECT_EQ(output(quoted(root / "0.1.12" / "bin" / "orlavex")), "0.1.12\n");
  }
}

TEST_F(UpdateTest, ALaterUpdateKeepsOnlyTheRunningAndTheNewVersion) {
  publish("0.1.13", keys);
  ASSERT_TRUE(update::installAppUpdate(context(), record));
  publish("0.1.14", keys);
  // Plays the restart into 0.1.13. The updater must now keep that folder, since a program is
  // running from it, while 0.1.12 is neither running nor new and is removed.
  auto fromNewer = context();
  fromNewer.currentVersion = "0.1.13";
  fromNewer.runningExecutable = [this]() -> Result<fs::path> { return root / "0.1.13" / "bin" / "orlavex"; };
  auto outcome = update::installAppUpdate(fromNewer, record);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(installedOutput(), "0.1.14\n");
  EXPECT_TRUE(fs::exists(root / "0.1.13"));
  EXPECT_FALSE(fs::exists(root / "0.1.12"));
}

// Every refused release leaves the installed program as it was.
TEST_F(UpdateTest, RefusedReleasesLeaveTheInstalledVersionWhole) {
  // A well-formed key pair the context does not know, so a release signed with it is wrong in
  // nothing but the key.
  const Keys other = makeKeys(temp.path(), "other");
  struct Case {
    const char* name;
    // Prepares the server for one refusal; the fixture comes in as an argument because the table's
    // functions are not members. The error text is part of the expected message, so a case cannot
    // pass by failing for a different reason.
    std::function<void(UpdateTest&)> arrange;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"tampered package",
       [](UpdateTest& t) {
         t.publish("0.1.13", t.keys);
         std::string bytes = t.packageBytes;
         // One flipped bit leaves the length as announced, so the size gives no hint and the
         // signature has to show the change.
         bytes[bytes.size() / 2] ^= 0x01;
         t.server.answer(t.packagePath, {200, bytes});
       },
       "signature does not match"},
      {"signed by another key", [&other](UpdateTest& t) { t.publish("0.1.13", other); }, "another key"},
      {"truncated download",
       [](UpdateTest& t) {
         t.publish("0.1.13", t.keys);
         // The full length is announced but half the bytes are sent, so the transfer itself is
         // seen to fail.
         t.server.answer(t.packagePath, {200, t.packageBytes, true, t.packageBytes.size() / 2});
       },
       "Download request failed"},
      {"server gone mid-download, no length",
       [](UpdateTest& t) {
         t.publish("0.1.13", t.keys);
         // With no length announced, a closed connection looks like the normal end of the body.
         // The download therefore counts as complete and the gap is found only in the bytes, hence
         // another error than in the case above.
         t.server.answer(t.packagePath, {200, t.packageBytes, false, t.packageBytes.size() / 2});
       },
       "incomplete or altered"},
      {"package missing", [](UpdateTest& t) { t.publish("0.1.13", t.keys); t.server.answer(t.packagePath, {404, ""}); },
       "Download request failed with status: 404"},
      {"package over plain http elsewhere",
       [](UpdateTest& t) {
         Json manifest = t.publish("0.1.13", t.keys);
         manifest["platforms"][t.platform]["url"] = "http://updates.example.org/orlavex.tar.gz";
         t.serveManifest(manifest);
       },
       "plain http"},
      {"no package for this platform",
       [](UpdateTest& t) {
         Json manifest = t.publish("0.1.13", t.keys);
         // The entry itself stays valid and is merely filed under a foreign platform, so the
         // missing key is what leads to the refusal.
         manifest["platforms"] = {{"plan9-mips", manifest["platforms"][t.platform]}};
         t.serveManifest(manifest);
       },
       "has no package for"},
      {"package without the program", [](UpdateTest& t) { t.publish("0.1.13", t.keys, "bin/other"); },
       "holds no program"},
      {"manifest is not JSON", [](UpdateTest& t) { t.server.answer("/latest.json", {200, "<html>"}); },
       "not a JSON object"},
      // The manifest is unsigned: an older signed package announced as newer
      // would otherwise install into lib/orlavex/0.1.13 and take the church back.
      {"older release relabelled as newer",
       [](UpdateTest& t) {
         // Package, key and signature all fit together here. What gives the release away is the
         // version inside the signed comment, 0.1.10, against the 0.1.13 written into the
         // manifest.
         Json manifest = t.publish("0.1.10", t.keys);
         manifest["version"] = "0.1.13";
         t.serveManifest(manifest);
       },
       "signed as version 0.1.10, not as the 0.1.13 the manifest announces"},
      {"signed without the release tool's comment",
       [](UpdateTest& t) {
         Json manifest = t.publish("0.1.13", t.keys);
         const fs::path package = t.temp.path() / "release-0.1.13" / ("orlavex-0.1.13-" + t.platform + ".tar.gz");
         const fs::path signature = t.temp.path() / "plain.minisig";
         // Signs the same package with the right key but passes no trusted comment, so minisign
         // writes its default one. The signature is valid and still does not say which version it
         // belongs to.
         const std::string sign = "minisign -S -s " + quoted(t.keys.secret) + " -m " + quoted(package) + " -x " +
                                  quoted(signature) + " >/dev/null 2>&1";
         ASSERT_EQ(std::system(sign.c_str()), 0);
         manifest["platforms"][t.platform]["signature"] = output("base64 -w0 " + quoted(signature));
         t.serveManifest(manifest);
       },
       "names no Orlavex version"},
  };
  // The cases share one install folder, so the expectUnchanged that ends a round also confirms the
  // starting point of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    c.arrange(*this);
    auto outcome = update::installAppUpdate(context(), record);
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find(c.error), std::string::npos) << outcome.error();
    // Started and Progress may have gone out before the refusal was known, so only Finished is
    // ruled out.
    for (const auto& m : messages) EXPECT_NE(m["event"], "Finished");
    expectUnchanged();
  }
}

TEST_F(UpdateTest, AServerThatIsGoneFailsTheCheckAndTheInstall) {
  publish("0.1.13", keys);
  // The release stays published up to this point, so the failures below come from the lost server
  // and not from a missing manifest.
  server.stop();
  EXPECT_FALSE(update::checkAppUpdate(context()));
  auto outcome = update::installAppUpdate(context(), record);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("Update manifest request failed"), std::string::npos) << outcome.error();
  expectUnchanged();
}

TEST_F(UpdateTest, NotNewerReleasesAreNotInstalledEvenWithAValidSignature) {
  // The same version, an older one, a pre-release of the running one, and 0.0.99, which would win
  // if only the last numbers were compared.
  for (const char* version : {"0.1.12", "0.1.11", "0.1.12-rc.1", "0.0.99"}) {
    SCOPED_TRACE(version);
    publish(version, keys);
    auto check = update::checkAppUpdate(context());
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(*check, Json({{"hasUpdate", false}, {"currentVersion", "0.1.12"}, {"availableVersion", nullptr}}));
    auto outcome = update::installAppUpdate(context(), record);
    ASSERT_TRUE(outcome) << outcome.error();
    // Being up to date is a successful result with its own status, not an error, and it sends no
    // progress messages.
    EXPECT_EQ(outcome->result, Json({{"status", "upToDate"}, {"currentVersion", "0.1.12"}, {"version", nullptr}}));
    EXPECT_TRUE(messages.empty());
  }
  // Looks at the requests of all the rounds together: the manifest alone must be enough to decide.
  for (const auto& path : server.requests()) EXPECT_EQ(path, "/latest.json") << "a package was downloaded";
  expectUnchanged();
}

TEST_F(UpdateTest, CheckReportsANewerRelease) {
  publish("0.2.0", keys);
  auto check = update::checkAppUpdate(context());
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(*check, Json({{"hasUpdate", true}, {"currentVersion", "0.1.12"}, {"availableVersion", "0.2.0"}}));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest.json"});
}

// A copy installed by the system's package manager refuses to install an
// update, so the sidebar must never offer one: the check answers "no update"
// without asking the manifest server.
TEST_F(UpdateTest, CopiesOwnedByThePackageManagerAreNotOfferedUpdates) {
  publish("0.2.0", keys);
  // Resolved through any links first, because ownership is judged by where the program lies.
  const fs::path system = fs::canonical("/usr/bin/env");  // any program the system owns
  auto packaged = context();
  packaged.runningExecutable = [system]() -> Result<fs::path> { return system; };
  auto check = update::checkAppUpdate(packaged);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(*check, Json({{"hasUpdate", false}, {"currentVersion", "0.1.12"}, {"availableVersion", nullptr}}));
  EXPECT_TRUE(server.requests().empty());

  // The rule goes by whole path components: "/usr2" starts with the same characters as "/usr" and
  // is still not owned. "/usr/local" is the exception below "/usr", being the usual place for
  // software installed by hand.
  for (const auto& [root, owned] : std::vector<std::pair<std::string, bool>>{{"/usr/lib/orlavex", true},
                                                                             {"/usr", true},
                                                                             {"/usr/local/lib/orlavex", false},
                                                                             {"/usr2/lib/orlavex", false},
                                                                             {"/opt/orlavex/lib/orlavex", false},
                                                                             {"/home/ana/.local/lib/orlavex", false}})
    EXPECT_EQ(update::isPackageManagerRoot(root), owned) << root;
}

TEST_F(UpdateTest, PlainHttpManifestsAreRefusedExceptFromLoopback) {
  auto remote = context();
  remote.endpoint = "http://updates.example.org/latest.json";
  auto check = update::checkAppUpdate(remote);
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().find("plain http"), std::string::npos) << check.error();
  // https passes for any host, plain http only for the loopback names and addresses, with or
  // without a port.
  for (const char* allowed : {"https://updates.example.org/latest.json", "http://localhost:1/latest.json",
                              "http://127.0.0.1/latest.json", "http://[::1]:8/latest.json"})
    EXPECT_TRUE(update::checkUpdateUrl(allowed)) << allowed;
  // A private network address is not loopback, and "127.0.0.1.example.org" merely begins like one,
  // so the host has to be compared as a whole. Schemes other than http and https fail even with a
  // loopback host.
  for (const char* refused : {"http://10.0.0.1/latest.json", "http://127.0.0.1.example.org/x", "ftp://127.0.0.1/x",
                              "file:///etc/passwd", "not a url"})
    EXPECT_FALSE(update::checkUpdateUrl(refused)) << refused;
}

TEST_F(UpdateTest, RefusesToInstallOutsideAnInstalledLayout) {
  publish("0.1.13", keys);
  // An executable with no version folder or bin folder above it, as a build leaves it; there is no
  // current link to switch.
  const fs::path buildTree = temp.path() / "build" / "src" / "orlavex";
  writeFile(buildTree, "#!/bin/sh\n", true);
  auto fromBuild = context();
  fromBuild.runningExecutable = [buildTree]() -> Result<fs::path> { return buildTree; };
  auto outcome = update::installAppUpdate(fromBuild, record);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("not from an installed copy"), std::string::npos) << outcome.error();
  EXPECT_TRUE(messages.empty());
  // Reading the manifest is allowed here, but the layout has to be refused before the package is
  // fetched.
  for (const auto& path : server.requests()) EXPECT_EQ(path, "/latest.json") << "downloaded before refusing";
  expectUnchanged();
}

// Through the command table, as the page calls them: without a key (empty or
// blank) neither command touches the network.
TEST_F(UpdateTest, WithoutAKeyTheCommandsAnswerWithoutAnyNetworkAccess) {
  publish("0.1.13", keys);
  // The second key is made of whitespace only and has to count as missing, just like the empty
  // one.
  for (const std::string key : {"", "  \n\t "}) {
    AppConfig config = embeddedConfig();
    config.version = "0.1.12";
    config.updater = {{server.url("/latest.json")}, key};
    FakeShell shell;
    AppState state(shell, config);
    // Turns the callback answer into a return value. get() blocks until the answer is there, from
    // whichever thread it comes, and so keeps the promise alive while the callback still refers to
    // it.
    auto call = [&](const std::string& command, Json args) {
      std::promise<Result<Json>> answered;
      dispatch(state, {"main", command, std::move(args)}, [&](Result<Json> r) { answered.set_value(std::move(r)); });
      return answered.get_future().get();
    };
    auto check = call("check_app_update", Json::object());
    ASSERT_TRUE(check) << check.error();
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(check->dump(), R"({"hasUpdate":false,"currentVersion":"0.1.12","availableVersion":null})");
    // The page names a channel for progress events; without a key nothing may be sent on it, which
    // the check of channelMessages confirms.
    auto install = call("install_app_update", {{"onEvent", "__CHANNEL__:7"}});
    ASSERT_TRUE(install) << install.error();
    EXPECT_EQ(install->dump(), R"({"status":"notConfigured","currentVersion":"0.1.12","version":null})");
    EXPECT_TRUE(shell.channelMessages.empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

// What the release tool writes into a signature's trusted comment is accepted;
// anything that does not name exactly the announced, newer version is not.
TEST(SignedVersion, OnlyTheAnnouncedNewerVersionInTheSignedCommentIsAccepted) {
  struct Case {
    const char* comment;
    const char* manifest;
    const char* error;  // nullptr: accepted
  };
  for (const auto& c : std::vector<Case>{
           {"orlavex 0.1.13 linux-x86_64", "0.1.13", nullptr},
           {"orlavex 1.0.0-rc.1 linux-aarch64", "1.0.0-rc.1", nullptr},
           {"orlavex 0.1.10 linux-x86_64", "0.1.13", "signed as version 0.1.10, not as the 0.1.13"},
           {"orlavex 0.1.13.0 linux-x86_64", "0.1.13", "signed as version 0.1.13.0"},
           {"orlavex 0.1.12 linux-x86_64", "0.1.12", "not newer than the running 0.1.12"},
           {"orlavex 0.1.11 linux-x86_64", "0.1.11", "not newer than the running 0.1.12"},
           {"timestamp:1767225600\tfile:orlavex-0.1.13-linux-x86_64.tar.gz\thashed", "0.1.13", "names no Orlavex version"},
           {"Orlavex 0.1.13 linux-x86_64", "0.1.13", "names no Orlavex version"},
           {"orlavex ../0.1.13 linux-x86_64", "0.1.13", "names no Orlavex version"},
           {"orlavex", "0.1.13", "names no Orlavex version"},
           {"", "0.1.13", "names no Orlavex version"},
       }) {
    auto checked = update::checkSignedVersion(c.comment, c.manifest, "0.1.12");
    if (!c.error) {
      EXPECT_TRUE(checked) << c.comment << ": " << checked.error();
    } else {
      // Has to stop the test if the comment was accepted, since the next line reads an error that
      // would not exist.
      ASSERT_FALSE(checked) << c.comment;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    }
  }
}

TEST(ReleaseVersion, OrdersReleasesAndRefusesNamesThatAreNotVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  for (const auto& c : std::vector<Case>{{"0.1.13", "0.1.12", 1},
                                         {"0.1.12", "0.1.12", 0},
                                         {"0.1.12", "0.1.12.0", 0},
                                         {"0.1.10", "0.1.9", 1},
                                         {"1.0.0", "0.99.99", 1},
                                         {"1.0.0-rc.1", "1.0.0", -1},
                                         {"1.0.0-rc.2", "1.0.0-rc.10", -1},
                                         {"1.0.0-beta", "1.0.0-alpha", 1}}) {
    auto a = update::parseReleaseVersion(c.a), b = update::parseReleaseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int order = update::compareVersions(*a, *b);
    // Reduces the result to -1, 0 or 1, since only its sign matters: 5 gives 1 - 0 = 1 and -5
    // gives 0 - 1 = -1.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
  // Versions become folder names below the install root, so "../1.2" and "1.2/3" must not parse.
  // Empty parts, a leading "v" and a trailing space are refused as well, not repaired.
  for (const char* bad : {"", "v1.0.0", "1..2", "1.2.", "../1.2", "1.2/3", "1.2-", "1.2-rc..1", "1.2 "})
    EXPECT_FALSE(update::parseReleaseVersion(bad)) << bad;
}

}  // namespace
