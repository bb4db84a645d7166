// Length rules count characters, whatever the script: a limit of 20000
// characters takes 20000 Korean syllables or emoji, not a third or a quarter
// of them, and the refusal names the same number it counted.
#include <gtest/gtest.h>

#include "decks.hpp"
#include "support.hpp"
#include "validation.hpp"

namespace orlavex::server::test {
namespace {

using nlohmann::json;

// The result holds `times` characters but `times` times the bytes of one: repeat(kKorean, 20000)
// is 60000 bytes long. Zero times gives an empty string.
std::string repeat(const std::string& character, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += character;
  return out;
}

// Written as UTF-8 bytes, so the strings stay the same whatever encoding the compiler assumes for
// this source file.
const std::string kKorean = "\xea\xb0\x80";      // 가, three bytes
const std::string kMalayalam = "\xe0\xb4\x85";   // അ, three bytes
const std::string kEmoji = "\xf0\x9f\x99\x8f";   // 🙏, four bytes
const std::string kAccented = "\xc3\xa9";        // é, two bytes

// One slide with everything fixed but its text, so a different answer for two decks comes from the
// text alone.
json deckWithText(const std::string& text) {
  return {{"id", "deck-1"},
          {"title", "Sunday"},
          {"createdAt", "2025-03-01T09:00:00.000Z"},
          {"updatedAt", "2025-03-01T09:00:00.000Z"},
          {"slides",
           {{{"source", "notation"},
             {"title", "One"},
             {"text", text},
             {"background", {{"type", "solid"}, {"value", "#111827"}, {"textTone", "light"}}},
             {"elements", json::array()}}}}};
}

TEST(TextLengths, CharactersAreCountedInEveryScript) {
  EXPECT_EQ(validation::characterCount(""), 0u);
  // The five characters take 1, 2, 3, 3 and 4 bytes, 13 in all, so a byte count would fail here.
  EXPECT_EQ(validation::characterCount("a" + kAccented + kKorean + kMalayalam + kEmoji), 5u);

  TestServer server;
  const auto ann = server.registerUser("Ann", "ann@example.org");
  struct Case {
    const char* name;
    std::string path;
    json body;
    int status;
    // Left empty for accepted cases; the loop then checks the status alone.
    std::string description;  // of a refusal
  };
  const auto note = [](const std::string& content) {
    return json{{"verseRef", "JHN.3.16"}, {"content", content}, {"tags", json::array()}};
  };
  const auto post = [](const std::string& title, const std::string& body) {
    return json{{"kind", "Post"}, {"visibility", "Public"}, {"title", title}, {"body", body}};
  };
  const std::string tooLongNote = "A note can be at most 20000 characters long.";
  // Accepted texts can be past the limit in bytes: 7000 Korean characters are 21000 bytes against
  // 20000, and 3500 Malayalam ones 10500 against 8000. The refused ones are a single character too
  // long, such as 61 for a tag or 201 for a title.
  const std::vector<Case> cases = {
      {"7000 Korean characters in a note", "/api/notes", note(repeat(kKorean, 7000)), 201, ""},
      {"20000 Korean characters in a note", "/api/notes", note(repeat(kKorean, 20000)), 201, ""},
      {"20000 emoji in a note", "/api/notes", note(repeat(kEmoji, 20000)), 201, ""},
      {"20001 Korean characters in a note", "/api/notes", note(repeat(kKorean, 20001)), 400, tooLongNote},
      {"20001 letters in a note", "/api/notes", note(repeat("a", 20001)), 400, tooLongNote},
      {"a tag of 60 emoji", "/api/notes",
       json{{"verseRef", "JHN.3.16"}, {"content", "x"}, {"tags", {repeat(kEmoji, 60)}}}, 201, ""},
      {"a tag of 61 accented letters", "/api/notes",
       json{{"verseRef", "JHN.3.16"}, {"content", "x"}, {"tags", {repeat(kAccented, 61)}}}, 400,
       "A tag can be at most 60 characters long."},
      {"a title of 200 Malayalam characters", "/api/community", post(repeat(kMalayalam, 200), "x"), 201, ""},
      {"a title of 201 Malayalam characters", "/api/community", post(repeat(kMalayalam, 201), "x"), 400,
       "A title can be at most 200 characters long."},
      {"a plan description of 4000 Korean characters", "/api/plans",
       json{{"title", "Psalms"}, {"description", repeat(kKorean, 4000)}, {"isPublic", false}}, 201, ""},
      {"3500 Malayalam characters in a deck text", "/api/community",
       json{{"kind", "NotationDeck"}, {"visibility", "Private"}, {"title", "Deck"}, {"body", ""},
            {"deck", deckWithText(repeat(kMalayalam, 3500))}},
       201, ""},
      {"8001 Malayalam characters in a deck text", "/api/community",
       json{{"kind", "NotationDeck"}, {"visibility", "Private"}, {"title", "Deck"}, {"body", ""},
            {"deck", deckWithText(repeat(kMalayalam, 8001))}},
       400, "The notation deck is not valid: slide 1 has a 'text' longer than 8000 characters."},
  };
  // The cases share one server and one account and run in order, so the accepted notes pile up for
  // the checks after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = server.post(c.path, ann.accessToken, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.description.empty()) EXPECT_EQ(reply.json()["description"], c.description);
  }
  // What was accepted is stored whole.
  const auto notes = server.get("/api/notes", ann.accessToken).json();
  // Four of the note cases expect 201; a fifth entry would mean that a refused note was stored.
  // The test stops on a mismatch because the next check indexes the list.
  ASSERT_EQ(notes.size(), 4u);
  // The newest note is expected first: the tag case, saved last, is at 0 and the 20000 emoji
  // before it at 1. Comparing all 80000 bytes catches a text cut short.
  EXPECT_EQ(notes[1]["content"], repeat(kEmoji, 20000));
}

}  // namespace
}  // namespace orlavex::server::test
