#pragma once
// The statements behind the verse commands, kept apart so that the verse
// benchmark times exactly what the commands run.
namespace orlavex::verses::sql {

// The verse queries answer the columns in the record's order.
inline constexpr const char* kGetVerse =
    "SELECT book, book_short, chapter, verse, text, translation FROM verses "
    "WHERE book_short = ?1 AND chapter = ?2 AND verse = ?3 AND translation = ?4 LIMIT 1";

inline constexpr const char* kGetChapter =
    "SELECT book, book_short, chapter, verse, text, translation FROM verses "
    "WHERE book_short = ?1 AND chapter = ?2 AND translation = ?3 ORDER BY verse ASC";

// The word search lives with the other Bible text code (bibletext/verse_search.h),
// because the companion server answers the same search.

// Whether the store holds any verse. Answers the same as counting the rows
// and comparing with zero, without reading the whole table as a count does.
inline constexpr const char* kAnyVerse = "SELECT EXISTS (SELECT 1 FROM verses)";

// One row per book code: the code, the name on a row with the book's highest
// chapter, and that chapter, over all translations; ordered by the book's
// first stored row (its smallest id).
//
// The codes are found by skipping through the lookup index, and each book's
// figures are index searches, so only the smallest id needs a book's index
// entries read; grouping the whole table answers the same but reads every
// entry with more work per row (bench/verses compares the two).
inline constexpr const char* kGroupedBooks = R"sql(
WITH RECURSIVE codes(code) AS (
  SELECT MIN(book_short) FROM verses
  UNION ALL
  SELECT (SELECT MIN(book_short) FROM verses WHERE book_short > codes.code) FROM codes WHERE codes.code IS NOT NULL
),
books AS MATERIALIZED (
  SELECT code,
         (SELECT MAX(chapter) FROM verses WHERE book_short = code) AS chapters,
         (SELECT MIN(id) FROM verses WHERE book_short = code) AS first_id
  FROM codes WHERE code IS NOT NULL
)
SELECT code,
       (SELECT book FROM verses WHERE book_short = code AND chapter = chapters LIMIT 1),
       chapters
FROM books
ORDER BY first_id
)sql";

}  // namespace orlavex::verses::sql
