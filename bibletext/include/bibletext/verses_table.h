#pragma once
// The Bible text table. The desktop host's local database and the companion
// server's passage store share this one definition, so the importer fills
// either file the same way.
namespace orlavex::bibletext {

inline constexpr char kVersesTableSql[] = R"sql(
CREATE TABLE IF NOT EXISTS verses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    book TEXT NOT NULL,
    book_short TEXT NOT NULL,
    chapter INTEGER NOT NULL,
    verse INTEGER NOT NULL,
    text TEXT NOT NULL,
    translation TEXT NOT NULL,
    UNIQUE(book_short, chapter, verse, translation)
);

CREATE INDEX IF NOT EXISTS idx_verses_lookup ON verses(book_short, chapter, verse, translation);
CREATE INDEX IF NOT EXISTS idx_verses_translation_text ON verses(translation, text);
)sql";

}  // namespace orlavex::bibletext
