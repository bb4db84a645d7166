// Names derived from the book table (see bibletext/book_table.h).
#include "bibletext/book_table.h"

namespace orlavex::bibletext {

std::string slugOf(const BookInfo& book) {
  std::string slug;
  slug.reserve(book.name.size());
  for (char c : book.name) {
    if (c == ' ') slug += '+';
    else if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
    else slug += c;
  }
  return slug;
}

}  // namespace orlavex::bibletext
