#include <gtest/gtest.h>

#include "plain_text.h"

using namespace orlavex::import;

// What the importer does to a raw verse before and after SWORD's own markup
// filters: here the filters are left out and the raw text stands in for their
// output, so each case shows one rule.
TEST(PlainText, NotesLeaveWordsApartAndWhiteSpaceIsNormalised) {
  struct Case {
    const char* raw;
    const char* plain;
  };
  const std::vector<Case> cases = {
      // a note glued between two words keeps them apart
      {"Yahweh<note placement=\"foot\">a <rdg>note</rdg></note>God made", "Yahweh God made"},
      {"conceived,<note>or, became pregnant</note>and gave", "conceived, and gave"},
      // ...but not before punctuation or a closing quote, nor after an opening one
      {"the world<note>n</note>, that", "the world, that"},
      {"Yahweh<note>n</note>\xE2\x80\x99s help", "Yahweh\xE2\x80\x99s help"},
      {"\xE2\x80\x9C<note>n</note>Arise", "\xE2\x80\x9C" "Arise"},
      {"said,<note>n</note>\xE2\x80\x9CGo", "said, \xE2\x80\x9CGo"},
      // notes side by side, self-closing notes, notes at either end
      {"Lord<note>a</note><note>b</note>Yahweh", "Lord Yahweh"},
      {"Lord<note n=\"x\"/>Yahweh", "Lord Yahweh"},
      {"<note>a</note>In the beginning<note>b</note>", "In the beginning"},
      // a note that already sits beside white space adds none
      {"word <note>a</note> next", "word next"},
      // other tags that start alike are not notes
      {"a <notes>b</notes> c", "a <notes>b</notes> c"},
      // pilcrows go, white space runs become one space, the ends are trimmed
      {"\xC2\xB6 For God so loved", "For God so loved"},
      {"  increased!\nMany are\t\tthose  \r\n", "increased! Many are those"},
      {"", ""},
      {" \n ", ""},
      // an unclosed note ends the text
      {"cut <note>off", "cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeVerseText(markNotes(c.raw)), c.plain) << c.raw;
}
