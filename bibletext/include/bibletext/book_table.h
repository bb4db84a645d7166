#pragma once
// The 66 books of the Protestant canon in canonical order, with the chapter
// counts of the King James Version. The desktop host answers its book list
// with it when the verse store is empty, the importer takes codes and names
// from it, and the server reads passage names against it: this is the one C++
// copy. The front end keeps an identical copy in web/bible/bookTable.json; the
// bibletext test compares the two.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlavex::bibletext {

enum class Testament { Old, New };

struct BookInfo {
  std::string_view code;  // three-character upper-case code, e.g. "GEN"
  std::string_view name;  // full name, e.g. "Genesis"
  std::uint32_t chapters;
  Testament testament;
};

inline constexpr std::array<BookInfo, 66> kBooks = {{
    {"GEN", "Genesis", 50, Testament::Old},
    {"EXO", "Exodus", 40, Testament::Old},
    {"LEV", "Leviticus", 27, Testament::Old},
    {"NUM", "Numbers", 36, Testament::Old},
    {"DEU", "Deuteronomy", 34, Testament::Old},
    {"JOS", "Joshua", 24, Testament::Old},
    {"JDG", "Judges", 21, Testament::Old},
    {"RUT", "Ruth", 4, Testament::Old},
    {"1SA", "1 Samuel", 31, Testament::Old},
    {"2SA", "2 Samuel", 24, Testament::Old},
    {"1KI", "1 Kings", 22, Testament::Old},
    {"2KI", "2 Kings", 25, Testament::Old},
    {"1CH", "1 Chronicles", 29, Testament::Old},
    {"2CH", "2 Chronicles", 36, Testament::Old},
    {"EZR", "Ezra", 10, Testament::Old},
    {"NEH", "Nehemiah", 13, Testament::Old},
    {"EST", "Esther", 10, Testament::Old},
    {"JOB", "Job", 42, Testament::Old},
    {"PSA", "Psalms", 150, Testament::Old},
    {"PRO", "Proverbs", 31, Testament::Old},
    {"ECC", "Ecclesiastes", 12, Testament::Old},
    {"SNG", "Song of Solomon", 8, Testament::Old},
    {"ISA", "Isaiah", 66, Testament::Old},
    {"JER", "Jeremiah", 52, Testament::Old},
    {"LAM", "Lamentations", 5, Testament::Old},
    {"EZK", "Ezekiel", 48, Testament::Old},
    {"DAN", "Daniel", 12, Testament::Old},
    {"HOS", "Hosea", 14, Testament::Old},
    {"JOL", "Joel", 3, Testament::Old},
    {"AMO", "Amos", 9, Testament::Old},
    {"OBA", "Obadiah", 1, Testament::Old},
    {"JON", "Jonah", 4, Testament::Old},
    {"MIC", "Micah", 7, Testament::Old},
    {"NAH", "Nahum", 3, Testament::Old},
    {"HAB", "Habakkuk", 3, Testament::Old},
    {"ZEP", "Zephaniah", 3, Testament::Old},
    {"HAG", "Haggai", 2, Testament::Old},
    {"ZEC", "Zechariah", 14, Testament::Old},
    {"MAL", "Malachi", 4, Testament::Old},
    {"MAT", "Matthew", 28, Testament::New},
    {"MRK", "Mark", 16, Testament::New},
    {"LUK", "Luke", 24, Testament::New},
    {"JHN", "John", 21, Testament::New},
    {"ACT", "Acts", 28, Testament::New},
    {"ROM", "Romans", 16, Testament::New},
    {"1CO", "1 Corinthians", 16, Testament::New},
    {"2CO", "2 Corinthians", 13, Testament::New},
    {"GAL", "Galatians", 6, Testament::New},
    {"EPH", "Ephesians", 6, Testament::New},
    {"PHP", "Philippians", 4, Testament::New},
    {"COL", "Colossians", 4, Testament::New},
    {"1TH", "1 Thessalonians", 5, Testament::New},
    {"2TH", "2 Thessalonians", 3, Testament::New},
    {"1TI", "1 Timothy", 6, Testament::New},
    {"2TI", "2 Timothy", 4, Testament::New},
    {"TIT", "Titus", 3, Testament::New},
    {"PHM", "Philemon", 1, Testament::New},
    {"HEB", "Hebrews", 13, Testament::New},
    {"JAS", "James", 5, Testament::New},
    {"1PE", "1 Peter", 5, Testament::New},
    {"2PE", "2 Peter", 3, Testament::New},
    {"1JN", "1 John", 5, Testament::New},
    {"2JN", "2 John", 1, Testament::New},
    {"3JN", "3 John", 1, Testament::New},
    {"JUD", "Jude", 1, Testament::New},
    {"REV", "Revelation", 22, Testament::New},
}};

// "OT" or "NT", the form of the book entries.
constexpr std::string_view testamentLabel(Testament testament) { return testament == Testament::Old ? "OT" : "NT"; }

// The table entry of a code (exact, case-sensitive), or nullptr.
constexpr const BookInfo* findBook(std::string_view code) {
  for (const auto& book : kBooks)
    if (book.code == code) return &book;
  return nullptr;
}

// A code is Old Testament when it is one of the table's 39 Old Testament
// codes; every other code, including ones the table does not know, is New.
constexpr Testament testamentOfCode(std::string_view code) {
  const BookInfo* book = findBook(code);
  return book ? book->testament : Testament::New;
}

// The book's name as passage addresses write it: lower case, words joined by
// "+" ("john", "1+samuel", "song+of+solomon"). Derived, so it cannot drift
// from the name.
std::string slugOf(const BookInfo& book);

}  // namespace orlavex::bibletext
