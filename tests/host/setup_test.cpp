/*
 * Runs the start-up path against a fake shell and checks what the page, the disk and the exit
 * status show for it. Tests of a whole start set dataHome and call run, usually with a
 * whileRunning callback whose checks happen while the app is up; others call setupStep on an
 * AppState to see its result and the state it leaves. The hold flags park the page load and the
 * background work until finishPageLoad and finishBackground, so a test can look at the moment
 * between two steps. The database lies in a folder below dataHome named after the config's
 * identifier.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_shell.h"
#include "lib/app.h"

using namespace orlavex;
using orlavex::test_support::FakeShell;
using orlavex::test_support::TempDir;
using Json = orlavex::Json;

namespace {

// Only the updater key differs from the embedded configuration, so the identifier, and with it the
// database folder, stays the usual one.
AppConfig configWithKey(std::string pubkey) {
  AppConfig config = embeddedConfig();
  config.updater.pubkey = std::move(pubkey);
  return config;
}

// The page's side of the bridge during start-up: each command's answer is
// written down as "<command> <json>" or "<command> error <text>" whenever it
// arrives.
struct Page {
  FakeShell& shell;
  std::vector<std::string> answers;
  // The callback keeps the Page's address, so a Page must stay where it is until its last answer
  // has arrived. The command name is captured by value because an answer may come after send has
  // returned. A success without a value is written as "save_local_note null".
  void send(const std::string& command, const Json& args = Json::object()) {
    shell.handler({"main", command, args}, [this, command](Result<Json> r) {
      answers.push_back(command + (r ? " " + r->dump() : " error " + r.error()));
    });
  }
};

}  // namespace

TEST(StartUp, DatabaseIsSetUpOnAWorkerOnlyOnceTheFirstScreenHasLoaded) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  shell.holdPageLoad = shell.holdBackground = true;
  const auto folder = dir.path() / embeddedConfig().identifier;
  shell.whileRunning = [&] {
    EXPECT_EQ(shell.windows.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder / "orlavex_local.db"));
    EXPECT_TRUE(shell.background.empty()) << "set-up started before the first screen loaded";
    shell.finishPageLoad();
    // A failed ASSERT leaves only this callback, not the test, so run still comes to its end.
    ASSERT_EQ(shell.background.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "orlavex_local.db")) << "set-up ran on the main thread";
    shell.finishBackground();
    EXPECT_TRUE(std::filesystem::exists(folder / "orlavex_local.db"));
    Page page{shell, {}};
    page.send("list_local_notes");
    EXPECT_EQ(page.answers, std::vector<std::string>{"list_local_notes []"});
  };
  EXPECT_EQ(run(shell), 0);
}

TEST(StartUp, CommandsBeforeTheSetUpHasFinishedWaitForItAndAreAnsweredInOrder) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  shell.holdPageLoad = shell.holdBackground = true;
  shell.whileRunning = [&] {
    Page page{shell, {}};
    // The order is what makes the later check meaningful: the load can answer "Romans 8" and the
    // list can name "sermon" only if the save ahead of them was carried out first.
    page.send("save_local_note", {{"id", "sermon"}, {"content", "Romans 8"}});
    page.send("save_local_note", {{"id", 7}, {"content", "x"}});  // bad arguments need no database
    page.send("load_local_note", {{"id", "sermon"}});
    page.send("get_chapter", {{"book", "JHN"}, {"chapter", 3}, {"translation", "KJV"}});
    page.send("list_local_notes");
    const std::string badArgs =
        "save_local_note error invalid args `id` for command `save_local_note`: invalid type: integer `7`, expected a string";
    EXPECT_EQ(page.answers, std::vector<std::string>{badArgs});
    // The first command started the set-up, once, without waiting for the page.
    EXPECT_EQ(shell.background.size(), 1u);
    shell.finishBackground();
    EXPECT_EQ(page.answers, (std::vector<std::string>{badArgs, "save_local_note null", "load_local_note \"Romans 8\"",
                                                      "get_chapter []", "list_local_notes [\"sermon\"]"}));
    // The page load would normally start the set-up too; here the first command has already done
    // so, and the load must not queue it again.
    shell.finishPageLoad();
    EXPECT_TRUE(shell.background.empty()) << "a second set-up";
  };
  EXPECT_EQ(run(shell), 0);
}

TEST(StartUp, FailedSetUpAnswersWaitingCommandsWithItsErrorThenStops) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  shell.holdPageLoad = shell.holdBackground = true;
  // A directory under the database's name makes opening the file fail, whatever rights the user
  // running the test has.
  std::filesystem::create_directories(dir.path() / embeddedConfig().identifier / "orlavex_local.db");
  // Declared outside the callback because the answers are read after run has returned.
  Page page{shell, {}};
  shell.whileRunning = [&] {
    page.send("list_local_notes");
    shell.finishPageLoad();
    EXPECT_TRUE(page.answers.empty());
    shell.finishBackground();
    page.send("list_local_notes");  // after the failure: the same answer at once
  };
  ::testing::internal::CaptureStderr();
  const int status = run(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // One answer for the command that was waiting and one for the command sent after the failure; a
  // page left without an answer would wait for good.
  EXPECT_EQ(page.answers, (std::vector<std::string>{"list_local_notes error unable to open database file",
                                                    "list_local_notes error unable to open database file"}));
  EXPECT_NE(err.find("Failed to setup app: unable to open database file"), std::string::npos) << err;
  ASSERT_EQ(shell.dialogs.size(), 1u);
  EXPECT_EQ(shell.dialogs[0].first, "Orlavex cannot start");
}

TEST(StartUp, FirstStartCreatesDataDirectoryWithParentsAndDatabase) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path() / "not" / "yet" / "there";
  bool databaseWasReady = false;
  shell.whileRunning = [&] {
    std::optional<Result<Json>> answer;
    shell.handler({"main", "list_local_notes", Json::object()}, [&](Result<Json> r) { answer.emplace(r); });
    // Read straight after the call, with nothing held, so the answer has to arrive before the
    // handler returns; a later one would leave the flag false.
    databaseWasReady = answer && *answer;
  };
  EXPECT_EQ(run(shell), 0);
  EXPECT_TRUE(databaseWasReady);
  EXPECT_TRUE(std::filesystem::exists(shell.dataHome / embeddedConfig().identifier / "orlavex_local.db"));
  ASSERT_EQ(shell.windows.size(), 1u);
  const WindowSettings& main = shell.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Orlavex");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(main.minWidth, main.minHeight), std::make_pair(960, 640));
  EXPECT_TRUE(main.centered && main.resizable && main.visible && main.focused && !main.fullscreen);
}

TEST(StartUp, UnwritableDataDirectoryStopsStartUpWithFailureStatus) {
  TempDir dir;
  std::ofstream(dir.path() / "a-file") << "x";  // a file where a directory must go: fails even for root
  FakeShell shell;
  shell.dataHome = dir.path() / "a-file";
  ::testing::internal::CaptureStderr();
  const int status = run(shell);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("Failed to setup app: Failed to create app data directory: Not a directory"),
            std::string::npos)
      << err;
  // The directory is made before the window, so this failure leaves nothing on the screen.
  EXPECT_TRUE(shell.windows.empty());
}

TEST(StartUp, UnresolvableDataDirectoryFails) {
  FakeShell shell;  // no data home
  AppState state(shell, embeddedConfig());
  auto setup = setupStep(state);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "Failed to get app data directory: no home directory");
  EXPECT_EQ(state.db, nullptr);
}

TEST(StartUp, DatabaseFailureLeavesNoState) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  // The same obstacle as in the test that goes through run, seen here from the state: db must stay
  // null, so that no later code takes a half-opened database for a working one.
  std::filesystem::create_directories(dir.path() / embeddedConfig().identifier / "orlavex_local.db");
  AppState state(shell, embeddedConfig());
  auto setup = setupStep(state);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "unable to open database file");
  EXPECT_EQ(state.db, nullptr);
}

TEST(StartUp, MissingUpdaterKeyOnlyWarns) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  const AppConfig config = configWithKey("");
  AppState state(shell, config);
  ::testing::internal::CaptureStderr();
  auto setup = setupStep(state);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(setup);
  // The whole text is compared, so a second warning would fail the test too.
  EXPECT_EQ(err, "Warning: updater plugin not available (no pubkey configured): no public key configured\n");
  EXPECT_FALSE(state.updater.has_value());
  EXPECT_NE(state.db, nullptr);
}

TEST(StartUp, SecondStartKeepsRows) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  shell.whileRunning = [&] {
    shell.handler({"main", "save_local_note", {{"id", "sermon"}, {"content", "Romans 8"}}}, [](Result<Json>) {});
  };
  ASSERT_EQ(run(shell), 0);

  // The second shell shares only the data directory with the first, so the note it loads must have
  // come from the disk.
  FakeShell again;
  again.dataHome = dir.path();
  std::optional<Result<Json>> loaded;
  again.whileRunning = [&] {
    again.handler({"main", "load_local_note", {{"id", "sermon"}}}, [&](Result<Json> r) { loaded.emplace(r); });
  };
  ASSERT_EQ(run(again), 0);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(loaded->value(), "Romans 8");
}
