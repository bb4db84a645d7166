// The bridge as every shell runs it, through the test double: hostile page
// messages answer an error and leave the host serving, only the app's pages
// reach it, replies are always JSON text, and events reach the right windows.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "lib/app.h"
#include "lib/bridge.h"
#include "lib/commands.h"

using namespace orlavex;
using orlavex::test_support::FakeShell;
using orlavex::test_support::TempDir;

namespace {

constexpr const char* kAppPage = "orlavex://localhost/index.html";

// Runs messages through the whole path: FakeShell hands the text to its bridge, the bridge decodes
// it, `dispatch` runs the command on `state`, and the reply comes back as text. State carries over
// between posts within one test, while each test gets a new directory and database.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before setupStep because FakeShell::appDataDir fails with "no home directory" while
    // dataHome is empty.
    shell.dataHome = dir.path();
    ASSERT_TRUE(setupStep(state));
    shell.setInvokeHandler([this](const bridge::Invocation& invocation, bridge::ReplyFn reply) {
      dispatch(state, invocation, std::move(reply));
    });
    // The windows go straight into the list instead of through createWindow, so they have no
    // windowState entry and leave nothing in `calls`. That is enough here, since event delivery
    // reads just the labels.
    for (const char* label : {"main", "presenter"}) {
      WindowSettings window;
      window.label = label;
      shell.windows.push_back(window);
    }
  }

  // The page's view of a reply: the value, or the error text.
  Result<Json> post(std::string_view message, const std::string& page = kAppPage, const std::string& label = "main") {
    // The reply has to arrive before pageMessage returns. A command that answered later would show
    // up here as "no reply".
    auto reply = shell.pageMessage(label, page, message);
    if (!reply) return fail("no reply");
    // With exceptions off, text that is not JSON parses to a discarded value, which fails the
    // is_object check below.
    const Json answer = Json::parse(*reply, nullptr, false);
    EXPECT_TRUE(answer.is_object() && answer["ok"].is_boolean()) << *reply;
    // {"ok":true,"value":[]} becomes the value [], and {"ok":false,"error":"x"} becomes a failed
    // Result holding "x", so tests can compare values and error texts directly.
    if (answer.value("ok", false)) return answer["value"];
    EXPECT_TRUE(answer["error"].is_string()) << *reply;
    return fail(answer["error"].is_string() ? answer["error"].get<std::string>() : "");
  }

  // The order of these members matters: `state` is built from `shell`, and destruction runs in
  // reverse, so the directory is removed after the state that uses it is gone.
  TempDir dir;
  FakeShell shell;
  AppState state{shell, embeddedConfig()};
};

// Balanced brackets, such as [[[]]] for 3, so depth is the one thing a refusal can be about.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST_F(BridgeTest, HostileMessagesAnswerAnErrorAndTheHostKeepsServing) {
  struct Case {
    const char* what;
    std::string message;
    std::string error;
  };
  // Well-formed JSON around 67,108,864 filler bytes, four times the 16,777,216 limit, so size
  // alone must cause the refusal.
  const std::string tooLarge =
      R"({"kind":"invoke","command":"list_local_notes","args":{"pad":")" + std::string(64 << 20, 'x') + R"("}})";
  const std::vector<Case> cases = {
      {"kind 5", R"({"kind":5,"command":"list_local_notes"})", "malformed bridge message: `kind` must be a string"},
      {"kind null", R"({"kind":null})", "malformed bridge message: `kind` must be a string"},
      {"no kind", R"({"command":"list_local_notes"})", "malformed bridge message: `kind` must be a string"},
      {"unknown kind", R"({"kind":"invokeX"})", "malformed bridge message: unknown kind \"invokeX\""},
      {"an array", R"([1,2])", "malformed bridge message: not a JSON object"},
      {"a string", R"("invoke")", "malformed bridge message: not a JSON object"},
      {"not JSON", R"({"kind":"invoke",)", "malformed bridge message: not JSON text"},
      {"empty", "", "malformed bridge message: not JSON text"},
      {"command 5", R"({"kind":"invoke","command":5})", "malformed bridge message: `command` must be a string"},
      {"command missing", R"({"kind":"invoke"})", "malformed bridge message: `command` must be a string"},
      {"event object", R"({"kind":"emit","event":{}})", "malformed bridge message: `event` must be a string"},
      {"target 1", R"({"kind":"emit","event":"e","target":1})",
       "malformed bridge message: `target` must be a string or null"},
      {"100,000 deep", R"({"kind":"invoke","command":"list_local_notes","args":)" + nested(100000) + "}",
       "bridge message nested too deeply (the limit is 128 levels)"},
      {"64 MB", tooLarge,
       "bridge message too large: " + std::to_string(tooLarge.size()) + " bytes (the limit is 16777216)"},
  };
  // The cases share one host, so each one also checks that the messages before it did not stop the
  // bridge from answering.
  for (const auto& c : cases) {
    auto answer = post(c.message);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
  }
  // Brackets inside strings are text, not nesting; a deep but allowed value passes.
  EXPECT_EQ(post(R"({"kind":"invoke","command":"load_local_note","args":{"id":")" + std::string(1000, '[') + R"("}})")
                .value(),
            nullptr);
  // 100 levels plus the surrounding object stay under the limit of 128. An accepted emit answers
  // null.
  EXPECT_EQ(post(R"({"kind":"emit","event":"e","payload":)" + nested(100) + "}").value(), nullptr);
  EXPECT_EQ(post(R"({"kind":"invoke","command":"list_local_notes"})").value(), Json::array());
}

TEST_F(BridgeTest, OnlyTheAppsPagesMayCallTheHost) {
  // The refused addresses include near misses: a host that merely begins with "localhost", and
  // another site with the app's address inside its path. The development server is refused as
  // well, because the bridge in FakeShell is built from the embedded configuration.
  const std::pair<const char*, bool> pages[] = {
      {"orlavex://localhost/index.html", true},     {"orlavex://localhost/#/presenter-display", true},
      {"orlavex://localhost.example.com/", false},  {"https://example.com/orlavex://localhost/", false},
      {"http://localhost:1420/", false},            {"", false},
  };
  const std::string call = R"({"kind":"invoke","command":"list_local_notes"})";
  for (const auto& [page, allowed] : pages) {
    auto answer = post(call, page);
    EXPECT_EQ(answer.ok(), allowed) << page;
    if (!allowed) {
      EXPECT_EQ(answer.error(), "This page may not call the Orlavex host") << page;
    }
  }
  // A development build also trusts its development server.
  AppConfig development = embeddedConfig();
  // Changes a local copy of the configuration, which is why isAppUri is called directly below
  // instead of posting through the shell's bridge.
  development.devServer = "http://localhost:1420/";
  EXPECT_TRUE(bridge::isAppUri("http://localhost:1420/#/bible", development));
  // 14200 begins with the digits 1420, so the comparison must take in the end of the port number.
  EXPECT_FALSE(bridge::isAppUri("http://localhost:14200/", development));
}

TEST_F(BridgeTest, RepliesAreAlwaysJsonTextEvenForBytesThatAreNotUtf8) {
  // A note written by another program with bytes that are not UTF-8.
  auto stored = state.db->with<Unit>([](sqlite3* db) -> Status {
    // The bytes are 'f', 0xFF and 'o'. SQLite's CAST from a blob to TEXT does not check the
    // encoding, and 0xFF cannot occur in UTF-8.
    if (sqlite3_exec(db, "INSERT INTO local_notes (id, content) VALUES ('bad', CAST(X'66FF6F' AS TEXT))", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
      return fail(bibletext::lastError(db));
    return okStatus();
  });
  ASSERT_TRUE(stored) << stored.error();
  auto answer = post(R"({"kind":"invoke","command":"load_local_note","args":{"id":"bad"}})");
  // The note exists, but its content cannot be written as JSON text, so the page gets an error
  // reply instead of an altered note.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the reply holds text that is not valid UTF-8");

  // An error text with stray bytes keeps its readable part.
  const Json error = Json::parse(bridge::encodeReply(fail("disk \xFF full")));
  // EF BF BD is U+FFFD, the replacement character. Error texts are repaired this way, while a
  // value with such bytes is refused as a whole.
  EXPECT_EQ(error, Json({{"ok", false}, {"error", "disk \xEF\xBF\xBD full"}}));
  // The list holds ids and no content, so the damaged note does not keep it from being read.
  EXPECT_EQ(post(R"({"kind":"invoke","command":"list_local_notes"})").value(), Json::array({"bad"}));
}

TEST_F(BridgeTest, PageEventsReachTheirTargetOrEveryWindow) {
  EXPECT_EQ(post(R"({"kind":"emit","event":"orlavex:presenter-display-state","payload":{"index":2},"target":"presenter"})")
                .value(),
            nullptr);
  // Sent from the presenter window with a null target: it reaches both windows, the sender
  // included.
  EXPECT_EQ(post(R"({"kind":"emit","event":"orlavex:presenter-display-ready","payload":null,"target":null})",
                 kAppPage, "presenter")
                .value(),
            nullptr);
  // No window has the label "settings". The emit still answers null, and the last check shows that
  // nothing was delivered.
  EXPECT_EQ(post(R"({"kind":"emit","event":"nobody","target":"settings"})").value(), nullptr);

  using Delivery = std::vector<std::pair<std::string, Json>>;
  // The vectors compare in order, so this also checks that the presenter got the events in the
  // order they were posted.
  EXPECT_EQ(shell.delivered["presenter"], (Delivery{{"orlavex:presenter-display-state", {{"index", 2}}},
                                                    {"orlavex:presenter-display-ready", nullptr}}));
  EXPECT_EQ(shell.delivered["main"], (Delivery{{"orlavex:presenter-display-ready", nullptr}}));
  EXPECT_FALSE(shell.delivered.count("settings"));
}

// Events as the bridge script sends them: the envelope, a line break, then
// the payload's text, which reaches the target page unchanged.
TEST_F(BridgeTest, TwoLineEventsPassTheirPayloadTextThroughOrAreRefused) {
  const std::string payload = R"({"type":"state","slides":[{"text":"For God so loved\u2028the world","bg":"data:image/png;base64,)" +
                              std::string(20 << 20, 'A') + R"("}],"currentIndex":0,"isBlanked":false,"planId":null})";
  const std::string envelope = R"({"kind":"emit","event":"orlavex:presenter-display-state","target":"presenter"})";
  // Larger than a command message may be: an event payload has its own limit.
  ASSERT_GT(payload.size(), bridge::kMaxMessageBytes);
  // Decoding alone delivers nothing, so the single event expected further down comes from the
  // short message posted after it.
  auto decoded = bridge::decodeMessage(envelope + "\n" + payload);
  ASSERT_TRUE(decoded) << decoded.error();
  const auto& emit = std::get<bridge::EmitRequest>(*decoded);
  EXPECT_EQ(emit.payloadJson, payload);
  EXPECT_EQ(emit.target, "presenter");
  EXPECT_EQ(post(envelope + "\n" + R"({"type":"ready"})").value(), nullptr);
  const std::vector<Json> ready = {Json{{"type", "ready"}}};
  EXPECT_EQ(shell.received("presenter", "orlavex:presenter-display-state"), ready);

  // Delivery places the payload text in a script as a call argument, so it must be exactly one
  // JSON value; "1); alert(1); (2)" would otherwise run as code. An empty second line is refused
  // too, not read as null. The last two entries carry the valid payload 1, which leaves the
  // envelope as the part at fault.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {envelope + "\n" + R"({"type":"state")", "malformed bridge message: the event payload is not JSON text"},
      {envelope + "\n" + R"(1); alert(1); (2)", "malformed bridge message: the event payload is not JSON text"},
      {envelope + "\n" + "\"\xFF\"", "malformed bridge message: the event payload is not JSON text"},
      {envelope + "\n", "malformed bridge message: the event payload is not JSON text"},
      {envelope + "\n" + nested(1000), "event payload nested too deeply (the limit is 128 levels)"},
      {R"({"kind":"emit","event":7})" "\n1", "malformed bridge message: `event` must be a string"},
      {R"({"kind":"emit","event":"e","target":[]})" "\n1", "malformed bridge message: `target` must be a string or null"},
  };
  for (const auto& [message, error] : refused) {
    auto answer = post(message);
    ASSERT_FALSE(answer) << message.substr(0, 200);
    EXPECT_EQ(answer.error(), error) << message.substr(0, 200);
  }
  // Pretty-printed one-object messages still decode as one object.
  EXPECT_EQ(post("{\n\"kind\": \"invoke\",\n\"command\": \"list_local_notes\"\n}").value(), Json::array());
}

// The event name is written as a quoted JSON string, the payload goes in as it stands, and the
// channel id is a bare number. The `&&` guard makes the script do nothing in a page that has not
// defined the internals object.
TEST(BridgeScripts, DeliveryScriptsCarryTheEventAsJson) {
  EXPECT_EQ(bridge::eventDeliveryScript("orlavex:presenter-display-closed", R"({"type":"closed"})"),
            "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__deliver("
            "\"orlavex:presenter-display-closed\", {\"type\":\"closed\"});");
  EXPECT_EQ(bridge::channelDeliveryScript(3, {{"event", "Finished"}}),
            "window.__ORLAVEX_INTERNALS__ && window.__ORLAVEX_INTERNALS__.__channel(3, {\"event\":\"Finished\"});");
}
