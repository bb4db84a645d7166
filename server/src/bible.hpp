// Bible passages in the format of the public Bible-text web service, read
// from the verses table that the importer fills.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bibletext/book_table.h"

namespace orlavex::server {

// The shared 66-book table; a book's passage name is bibletext::slugOf(book).
using bibletext::BookInfo;

const BookInfo* findBook(std::string_view key);  // slug, name or code, any letter case, '+' or ' ' between words

// A passage of one book: from chapter:verse to chapter:verse, verse 0 meaning
// "from the start" (first) or "to the end" (last) of that chapter.
struct Passage {
  const BookInfo* book = nullptr;
  int fromChapter = 1, fromVerse = 0;
  int toChapter = 1, toVerse = 0;
};

// Reads the passage forms the front end builds: "john+3", "jude", "john+3:16",
// "1+samuel+17", "song+of+solomon+2", and ranges "john+3:16-18",
// "john+3:16-4:2", "john+3-4". Words may also be separated by spaces.
std::optional<Passage> parsePassage(std::string_view text);

// The longest search text the search endpoint accepts, in bytes.
inline constexpr std::size_t kMaxSearchQueryBytes = 200;

// The reference as the service writes it: "John 3", "John 3:16-18", "Jude 1".
std::string passageReference(const Passage& p);

}  // namespace orlavex::server
