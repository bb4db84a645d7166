#pragma once
// The OSIS book names under which SWORD modules keep the 66 books, by book
// code. Codes, names and order come from the host's book table; this only
// adds the SWORD name, and the compiler checks that both stay aligned.
#include <array>
#include <string_view>
#include <utility>

#include "bibletext/book_table.h"

namespace orlavex::import {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 66> kOsisNames = {{
    {"GEN", "Gen"}, {"EXO", "Exod"}, {"LEV", "Lev"}, {"NUM", "Num"}, {"DEU", "Deut"}, {"JOS", "Josh"},
    {"JDG", "Judg"}, {"RUT", "Ruth"}, {"1SA", "1Sam"}, {"2SA", "2Sam"}, {"1KI", "1Kgs"}, {"2KI", "2Kgs"},
    {"1CH", "1Chr"}, {"2CH", "2Chr"}, {"EZR", "Ezra"}, {"NEH", "Neh"}, {"EST", "Esth"}, {"JOB", "Job"},
    {"PSA", "Ps"}, {"PRO", "Prov"}, {"ECC", "Eccl"}, {"SNG", "Song"}, {"ISA", "Isa"}, {"JER", "Jer"},
    {"LAM", "Lam"}, {"EZK", "Ezek"}, {"DAN", "Dan"}, {"HOS", "Hos"}, {"JOL", "Joel"}, {"AMO", "Amos"},
    {"OBA", "Obad"}, {"JON", "Jonah"}, {"MIC", "Mic"}, {"NAH", "Nah"}, {"HAB", "Hab"}, {"ZEP", "Zeph"},
    {"HAG", "Hag"}, {"ZEC", "Zech"}, {"MAL", "Mal"}, {"MAT", "Matt"}, {"MRK", "Mark"}, {"LUK", "Luke"},
    {"JHN", "John"}, {"ACT", "Acts"}, {"ROM", "Rom"}, {"1CO", "1Cor"}, {"2CO", "2Cor"}, {"GAL", "Gal"},
    {"EPH", "Eph"}, {"PHP", "Phil"}, {"COL", "Col"}, {"1TH", "1Thess"}, {"2TH", "2Thess"}, {"1TI", "1Tim"},
    {"2TI", "2Tim"}, {"TIT", "Titus"}, {"PHM", "Phlm"}, {"HEB", "Heb"}, {"JAS", "Jas"}, {"1PE", "1Pet"},
    {"2PE", "2Pet"}, {"1JN", "1John"}, {"2JN", "2John"}, {"3JN", "3John"}, {"JUD", "Jude"}, {"REV", "Rev"},
}};

constexpr bool osisNamesFollowTheBookTable() {
  for (std::size_t i = 0; i < bibletext::kBooks.size(); ++i)
    if (kOsisNames[i].first != bibletext::kBooks[i].code) return false;
  return kOsisNames.size() == bibletext::kBooks.size();
}
static_assert(osisNamesFollowTheBookTable(), "kOsisNames must list the book table's codes in its order");

}  // namespace orlavex::import
