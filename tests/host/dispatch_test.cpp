/*
 * Calls commands by name with JSON arguments, as the bridge would after decoding a message, and
 * checks the value or the exact error text that comes back. Most cases go through the built-in
 * command table, with FakeShell supplying the data directory and the credential store. The
 * asynchronous case passes a small table of its own and runs the queued work by hand. The last
 * tests use the argument decoder without any dispatch.
 */
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "lib/app.h"
#include "lib/commands.h"

using namespace orlavex;
using orlavex::test_support::FakeShell;
using orlavex::test_support::TempDir;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.dataHome = dir.path();
    ASSERT_TRUE(setupStep(state));
  }

  // Runs one command as window "main" and returns its answer. The callback writes to a local
  // variable, so this helper suits commands that reply before dispatch returns; the asynchronous
  // test below keeps its own `answer` for that reason.
  Result<Json> call(const std::string& command, const Json& args = Json::object()) {
    // Empty until the callback runs, which tells a missing reply apart from a failed one.
    std::optional<Result<Json>> answer;
    dispatch(state, {"main", command, args}, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(answer.has_value()) << "no reply for " << command;
    return answer.value_or(Result<Json>(fail("no reply")));
  }

  TempDir dir;
  FakeShell shell;
  AppState state{shell, embeddedConfig()};
};

}  // namespace

TEST_F(DispatchTest, UnknownAndCaseDifferentNamesAreNotFound) {
  // Names must match exactly, including case and a trailing space, and the error repeats the name
  // as it was given.
  for (const char* name : {"no_such_command", "List_local_notes", "LIST_LOCAL_NOTES", "list_local_notes "}) {
    auto answer = call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(DispatchTest, MissingKeyNamesCommandAndKey) {
  auto answer = call("save_local_note", {{"id", "a"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "command save_local_note missing required key content");
  // Arguments decode in table order: the first failing one decides.
  answer = call("save_local_note", Json::object());
  // Both keys are missing here, and the error names `id`, the first in the table.
  EXPECT_EQ(answer.error(), "command save_local_note missing required key id");
}

TEST_F(DispatchTest, WrongTypeFailsWithInvalidArgsTextAndRunsNothing) {
  auto answer = call("save_local_note", {{"id", 7}, {"content", "x"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "invalid args `id` for command `save_local_note`: invalid type: integer `7`, expected a string");
  // The empty list shows that the failed call stored no note, although its `content` was valid.
  EXPECT_EQ(call("list_local_notes").value(), Json::array());
}

TEST_F(DispatchTest, ExtraKeysAndMissingArgumentObjectAreFine) {
  EXPECT_EQ(call("list_local_notes", {{"unexpected", true}, {"id", 3}}).value(), Json::array());
  // A null argument value is accepted like an empty object, since this command has no required
  // keys.
  EXPECT_EQ(call("list_local_notes", nullptr).value(), Json::array());
}

TEST_F(DispatchTest, LocalNotesEndToEndWithCamelCaseJson) {
  EXPECT_EQ(call("save_local_note", {{"id", "n1"}, {"content", "Psalm 23"}}).value(), nullptr);
  EXPECT_EQ(call("load_local_note", {{"id", "n1"}}).value(), "Psalm 23");
  // An unknown id is not an error: it answers null, the same value that commands without a result
  // give.
  EXPECT_EQ(call("load_local_note", {{"id", "missing"}}).value(), nullptr);
  EXPECT_EQ(call("list_local_notes").value(), Json::array({"n1"}));
  EXPECT_EQ(call("delete_local_note", {{"id", "n1"}}).value(), nullptr);
  EXPECT_EQ(call("load_local_note", {{"id", "n1"}}).value(), nullptr);
}

TEST_F(DispatchTest, DatabaseCommandsBeforeSetupFailCleanly) {
  // Shares the shell with the fixture but never goes through setupStep, so it has no open
  // database. The `call` helper is tied to `state`, hence the direct dispatch.
  AppState bare(shell, embeddedConfig());
  std::optional<Result<Json>> answer;
  dispatch(bare, {"main", "list_local_notes", Json::object()}, [&](Result<Json> r) { answer.emplace(std::move(r)); });
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), "the local database is not open");
}

TEST_F(DispatchTest, RefreshTokenCommandsUseTheCredentialStore) {
  EXPECT_EQ(call("get_stored_refresh_token").value(), nullptr);
  EXPECT_EQ(call("set_stored_refresh_token", {{"token", "rt-1"}}).value(), nullptr);
  // Looks into the store itself, to check the account name under which the token is kept.
  EXPECT_EQ(shell.secrets.at("refresh-token"), "rt-1");
  EXPECT_EQ(call("get_stored_refresh_token").value(), "rt-1");
  EXPECT_EQ(call("delete_stored_refresh_token").value(), nullptr);
  EXPECT_EQ(call("get_stored_refresh_token").value(), nullptr);

  shell.credentialStoreAvailable = false;
  auto answer = call("set_stored_refresh_token", {{"token", "rt-2"}});
  ASSERT_FALSE(answer);
  // The text comes from the shell's credential store, so the test looks for the part that matters
  // instead of the whole message.
  EXPECT_NE(answer.error().find("keyring is not available"), std::string::npos);
}

// The page keeps the refresh token in memory for the run when the store does
// not answer, and says so; this is how it finds out.
TEST_F(DispatchTest, CredentialStoreStatusTellsWhetherTheTokenOutlivesTheRun) {
  EXPECT_EQ(call("get_credential_store_status").value(), Json({{"persistent", true}}));
  shell.credentialStoreAvailable = false;
  EXPECT_EQ(call("get_credential_store_status").value(), Json({{"persistent", false}}));
}

// Asynchronous commands and progress channels, on a table of their own: the
// update commands build on both.
TEST_F(DispatchTest, AsyncCommandsAnswerLaterAndStreamOnTheCallersChannel) {
  std::vector<std::function<void()>> pending;  // plays the shell's task runtime
  const std::vector<CommandEntry> table = {asyncCommand(
      "download",
      [&pending](AppState& s, ReplyFn reply, Channel progress) {
        // `reply` and `progress` are copied into the task because the handler's parameters are
        // gone by the time it runs. The state is held by reference and must outlive the task.
        pending.push_back([&s, reply, progress] {
          s.shell.sendToChannel(progress.windowLabel, progress.id, {{"event", "Started"}});
          reply(Json("done"));
        });
      },
      param<Channel>("onEvent"))};

  std::optional<Result<Json>> answer;
  // "__CHANNEL__:7" decodes to channel id 7, and the window label comes from the caller,
  // "presenter". The message therefore goes back to the window that started the command.
  dispatch(state, table, {"presenter", "download", {{"onEvent", "__CHANNEL__:7"}}},
           [&](Result<Json> r) { answer.emplace(std::move(r)); });
  EXPECT_FALSE(answer) << "answered before the task ran";
  ASSERT_EQ(pending.size(), 1u);
  // Runs the task by hand; it sends the progress message first and then the reply.
  pending[0]();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(answer->value(), "done");
  ASSERT_EQ(shell.channelMessages.size(), 1u);
  EXPECT_EQ(shell.channelMessages[0].windowLabel, "presenter");
  EXPECT_EQ(shell.channelMessages[0].channelId, 7u);

  // A value that is not a channel fails at once and starts nothing.
  for (const Json& bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:7x"), Json(7), Json("7")}) {
    // Cleared on each pass, so that an earlier answer cannot stand in for a missing one.
    answer.reset();
    dispatch(state, table, {"main", "download", {{"onEvent", bad}}}, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    ASSERT_TRUE(answer && !*answer) << bad.dump();
    EXPECT_EQ(answer->error(), "invalid args `onEvent` for command `download`: invalid value: " +
                                   describeJsonValue(bad) + ", expected a channel");
  }
  // The first task was never removed from the list, so a count of 1 means the four refused calls
  // queued nothing.
  EXPECT_EQ(pending.size(), 1u);
}

// Argument decoding on its own: the numeric forms no command above takes yet.
TEST(ArgsDecoding, UnsignedIntegersRejectEverythingButFittingWholeNumbers) {
  struct Case {
    Json value;
    std::string error;  // empty: accepted
  };
  // 4294967295 is the largest u32 and 4294967296 is one too many. Whole numbers out of range are
  // reported as an "invalid value", other kinds of JSON as an "invalid type". The string "3" is
  // not converted.
  const std::vector<Case> cases = {
      {3, ""},
      {4294967295u, ""},
      {"3", "invalid type: string \"3\", expected u32"},
      {-1, "invalid value: integer `-1`, expected u32"},
      {1.5, "invalid type: floating point `1.5`, expected u32"},
      {4294967296u, "invalid value: integer `4294967296`, expected u32"},
      {true, "invalid type: boolean `true`, expected u32"},
      {nullptr, "invalid type: null, expected u32"},
      {Json::array(), "invalid type: sequence, expected u32"},
  };
  for (const auto& c : cases) {
    const Json object = {{"chapter", c.value}};
    auto decoded = Args("get_verse", object).get<std::uint32_t>("chapter");
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << c.value.dump();
      // Compared with the 64-bit reading of the input, so a value cut to fewer bits would not
      // match.
      EXPECT_EQ(*decoded, c.value.get<std::uint64_t>());
    } else {
      ASSERT_FALSE(decoded) << c.value.dump();
      EXPECT_EQ(decoded.error(), "invalid args `chapter` for command `get_verse`: " + c.error);
    }
  }
}

TEST(ArgsDecoding, OptionalPlatformWordTreatsAbsentAndNullAsNone) {
  const Json absent = Json::object();
  const Json null = {{"monitorIndex", nullptr}};
  const Json two = {{"monitorIndex", 2}};
  const Json negative = {{"monitorIndex", -2}};
  // There are two layers: the Result says whether decoding worked, and the optional inside says
  // whether an index was given. Absent and null both decode successfully to an empty optional.
  EXPECT_FALSE(Args("open_presenter_window", absent).get<OptionalIndex>("monitorIndex")->has_value());
  EXPECT_FALSE(Args("open_presenter_window", null).get<OptionalIndex>("monitorIndex")->has_value());
  EXPECT_EQ(Args("open_presenter_window", two).get<OptionalIndex>("monitorIndex")->value(), 2u);
  auto bad = Args("open_presenter_window", negative).get<OptionalIndex>("monitorIndex");
  // A negative index fails the decoding and is not treated as if none had been given.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `monitorIndex` for command `open_presenter_window`: invalid value: integer `-2`, expected usize");
}
