// Seeded mutation fuzzing of the bridge: well-formed page messages are
// mangled (bytes flipped, inserted, cut, spliced, nested) and each must get
// exactly one JSON reply without an exception or a crash. The seed is fixed,
// so a failure repeats; the failing input is printed.
#include <gtest/gtest.h>

#include <random>

#include "bridge_fuzz_input.h"
#include "fake_shell.h"
#include "lib/app.h"
#include "lib/commands.h"

using namespace orlavex;
using orlavex::test_support::FakeShell;
using orlavex::test_support::TempDir;

TEST(BridgeFuzz, MutatedMessagesAlwaysGetOneJsonReply) {
  TempDir dir;
  FakeShell shell;
  shell.dataHome = dir.path();
  AppState state(shell, embeddedConfig());
  ASSERT_TRUE(setupStep(state));
  shell.setInvokeHandler([&state](const bridge::Invocation& invocation, bridge::ReplyFn reply) {
    dispatch(state, invocation, std::move(reply));
  });

  std::mt19937 random(20240611);
  constexpr int kInputs = 20000;
  int reachedACommand = 0;  // a harness that only ever fails to parse proves little
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = test_support::mutatedBridgeMessage(random);
    int replies = 0;
    std::string reply;
    ASSERT_NO_THROW(shell.bridge.onPageMessage("main", "orlavex://localhost/index.html", input,
                                               [&](const std::string& text) { ++replies, reply = text; }))
        << "input #" << i << ": " << Json(input).dump(-1, ' ', false, Json::error_handler_t::replace);
    ASSERT_EQ(replies, 1) << "input #" << i;
    const Json answer = Json::parse(reply, nullptr, false);
    ASSERT_TRUE(answer.is_object() && answer["ok"].is_boolean()) << reply;
    reachedACommand += answer["ok"] == true && input.find("\"invoke\"") != std::string::npos;
  }
  EXPECT_GT(reachedACommand, 100);
}
