// The shared book table: the front end's copy stays identical to it, and the
// passage names derived from it are the ones the public service uses.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "bibletext/book_table.h"

using namespace orlavex::bibletext;

TEST(BookTable, FrontEndCopyMatchesTheSharedTable) {
  std::ifstream file(ORLAVEX_WEB_BOOK_TABLE);
  ASSERT_TRUE(file) << "cannot read " << ORLAVEX_WEB_BOOK_TABLE;
  const auto web = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(web.is_array()) << ORLAVEX_WEB_BOOK_TABLE << " is not a JSON array";
  ASSERT_EQ(web.size(), kBooks.size());
  for (std::size_t i = 0; i < web.size(); ++i) {
    const auto& native = kBooks[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " (" + std::string(native.code) + ")");
    EXPECT_EQ(web[i], (nlohmann::json{{"shortName", native.code},
                                      {"longName", native.name},
                                      {"chapters", native.chapters},
                                      {"testament", testamentLabel(native.testament)}}));
  }
  int oldTestament = 0;
  for (const auto& book : kBooks) oldTestament += book.testament == Testament::Old;
  EXPECT_EQ(oldTestament, 39);
}

TEST(BookTable, SlugsAndLookups) {
  const std::pair<const char*, const char*> cases[] = {
      {"JHN", "john"}, {"1SA", "1+samuel"}, {"SNG", "song+of+solomon"}, {"3JN", "3+john"}, {"REV", "revelation"},
  };
  for (const auto& [code, slug] : cases) {
    const BookInfo* book = findBook(code);
    ASSERT_NE(book, nullptr) << code;
    EXPECT_EQ(slugOf(*book), slug);
  }
  // Codes compare exactly; anything unknown counts as New Testament.
  EXPECT_EQ(findBook("jhn"), nullptr);
  EXPECT_EQ(testamentOfCode("MAL"), Testament::Old);
  EXPECT_EQ(testamentOfCode("XYZ"), Testament::New);
}
