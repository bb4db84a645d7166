#pragma once
// Turning a module's marked-up verse into the plain text the verse store
// keeps. SWORD's own filters strip the markup; the two steps here handle what
// they leave behind.
#include <string>
#include <string_view>

namespace orlavex::import {

// Stands where a note was cut out of the raw verse (a private-use character,
// which no filter touches and no Bible text contains).
inline constexpr std::string_view kNoteMark = "\xEE\x80\x80";

// Replaces every <note ...>...</note> (and self-closing <note .../>) in a raw
// OSIS or ThML verse by kNoteMark. Modules often write a note between two
// words with no space around it, so plain removal would glue the words.
std::string markNotes(std::string_view raw);

// The final plain text: each note mark becomes one space when it stood
// between a word and the next word (or an opening quote), and vanishes
// otherwise; pilcrows (paragraph signs) are dropped; runs of white space
// become one space; the ends are trimmed.
std::string normalizeVerseText(std::string_view stripped);

}  // namespace orlavex::import
