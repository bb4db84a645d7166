/*
 * Picks one message from a fixed list of well-formed ones and applies one to four random edits to
 * its text. Each choice, from the message to the byte offsets, is drawn from the caller's
 * generator, so one generator used across many calls gives a repeatable sequence. Adding, removing
 * or reordering a draw or a list entry changes the messages that follow.
 */
#pragma once
// Mutated page messages for fuzzing the bridge, shared by the seeded GoogleTest
// run and the libFuzzer target: real calls of the front end, mangled.
#include <random>
#include <string>
#include <vector>

namespace orlavex::test_support {

inline const std::vector<std::string>& bridgeSeedMessages() {
  static const std::vector<std::string> seeds = {
      R"({"kind":"invoke","command":"get_verse","args":{"book":"JHN","chapter":3,"verse":16,"translation":"KJV"}})",
      R"({"kind":"invoke","command":"get_chapter","args":{"book":"GEN","chapter":1,"translation":"WEB"}})",
      R"({"kind":"invoke","command":"search_verses","args":{"query":"lo_e%","translation":"KJV"}})",
      R"({"kind":"invoke","command":"get_book_list","args":{}})",
      R"({"kind":"invoke","command":"save_local_note","args":{"id":"n","content":"Psalm 23 \u00e9"}})",
      R"({"kind":"invoke","command":"load_local_note","args":{"id":"n"}})",
      R"({"kind":"invoke","command":"list_local_notes"})",
      R"({"kind":"invoke","command":"get_credential_store_status","args":null})",
      R"({"kind":"emit","event":"orlavex:presenter-display-state","payload":{"slides":[{"id":"a","lines":["x"]}],"index":0,"blank":false},"target":"presenter"})",
      R"({"kind":"emit","event":"orlavex:presenter-display-ready","payload":null,"target":null})",
  };
  return seeds;
}

inline std::string mutatedBridgeMessage(std::mt19937& random) {
  const auto& seeds = bridgeSeedMessages();
  // Gives an index from 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest
  // size_t; this is why the loop below stops once the text is empty.
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::string text = seeds[pick(seeds.size())];
  static const std::string interesting[] = {"{", "}", "[", "]", "\"", "\\", ":", ",", "null", "5", "-1",
                                            "1e999", "\"kind\"", "\xFF", "\xC3", std::string(1, '\0'), "\\u0000",
                                            "\\ud800", "[[[[[[[[[[[[[[[[", "true"};
  const std::size_t mutations = 1 + pick(4);
  for (std::size_t m = 0; m < mutations && !text.empty(); ++m) {
    const std::size_t at = pick(text.size());
    switch (pick(6)) {
      case 0: text[at] = static_cast<char>(pick(256)); break;
      case 1: text.insert(at, interesting[pick(std::size(interesting))]); break;
      case 2: text.erase(at, 1 + pick(8)); break;
      // Keeps the first `at` bytes, so 0 empties the text and ends the loop.
      case 3: text.resize(at); break;
      case 4: {  // splice in a piece of another message
        const std::string& other = seeds[pick(seeds.size())];
        const std::size_t from = pick(other.size());
        // The length runs from 1 to what is left: with 10 bytes and `from` at 7, it is 1, 2 or 3.
        text.insert(at, other.substr(from, pick(other.size() - from) + 1));
        break;
      }
      default: {  // wrap a piece in deep nesting
        const std::size_t depth = 1 + pick(300);
        // Nothing closes the run. Depths of 1 to 300 fall on both sides of the bridge's 128-level
        // limit.
        text.insert(at, std::string(depth, pick(2) ? '[' : '{'));
        break;
      }
    }
  }
  return text;
}

}  // namespace orlavex::test_support
