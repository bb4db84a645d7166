// libFuzzer entry for the bridge (built only with clang: the bridge_fuzzer
// target). Any input must get exactly one reply that is JSON text; the
// invoke handler echoes the arguments, so the reply encoder sees every value
// the decoder lets through. The seeded GoogleTest run in tests/host covers
// the same ground on every test run.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orlavex::AppConfig config;
  static orlavex::bridge::Bridge bridge = [] {
    orlavex::bridge::Bridge b(config);
    b.setInvokeHandler([](const orlavex::bridge::Invocation& call, orlavex::bridge::ReplyFn reply) { reply(call.args); });
    return b;
  }();
  int replies = 0;
  bridge.onPageMessage("main", "orlavex://localhost/index.html",
                       std::string_view(reinterpret_cast<const char*>(data), size), [&](const std::string& text) {
                         ++replies;
                         if (orlavex::Json::parse(text, nullptr, false).is_discarded()) std::abort();
                       });
  if (replies != 1) std::abort();
  return 0;
}
