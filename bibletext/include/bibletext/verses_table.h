#pragma once
// The Bible text table. The desktop host's local database and the companion
// server's passage store share this one definition, so the importer fills
// either file the same way.
//
// Beside the table stands a full-text index of the verse text (trigram
// tokens, so it answers "contains this text" questions, not only whole
// words). Triggers keep it in step with every insert, update and delete,
// whoever writes the table. A file filled before the index existed gets it
// built the first time this script runs on it (the last statement): its
// newest indexed row then differs from the table's newest row.
namespace orlavex::bibletext {

// The canonical position of a book code: where it stands in this list of
// the 66 codes (0 for a code outside it). Word search orders its answers by
// this, then chapter and verse, and an index holds that order per
// translation; the expression must stay written exactly alike in both.
#define ORLAVEX_BIBLE_ORDER_EXPR                                                                                 \
  "instr('GEN EXO LEV NUM DEU JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST JOB PSA PRO ECC SNG ISA JER LAM " \
  "EZK DAN HOS JOL AMO OBA JON MIC NAH HAB ZEP HAG ZEC MAL MAT MRK LUK JHN ACT ROM 1CO 2CO GAL EPH PHP COL 1TH " \
  "2TH 1TI 2TI TIT PHM HEB JAS 1PE 2PE 1JN 2JN 3JN JUD REV', book_short)"

inline constexpr char kBibleOrderExpr[] = ORLAVEX_BIBLE_ORDER_EXPR;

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
CREATE INDEX IF NOT EXISTS idx_verses_bible_order ON verses(translation, )sql" ORLAVEX_BIBLE_ORDER_EXPR R"sql(, chapter, verse);
-- The lowest and highest row id of a translation in one step each: word
-- search asks the full-text index only for rows in that span.
CREATE INDEX IF NOT EXISTS idx_verses_translation_id ON verses(translation, id);

CREATE VIRTUAL TABLE IF NOT EXISTS verses_fts USING fts5(
    text, content = 'verses', content_rowid = 'id', tokenize = 'trigram case_sensitive 0'
);
CREATE TRIGGER IF NOT EXISTS verses_fts_insert AFTER INSERT ON verses BEGIN
    INSERT INTO verses_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER IF NOT EXISTS verses_fts_delete AFTER DELETE ON verses BEGIN
    INSERT INTO verses_fts (verses_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER IF NOT EXISTS verses_fts_update AFTER UPDATE OF id, text ON verses BEGIN
    INSERT INTO verses_fts (verses_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO verses_fts (rowid, text) VALUES (new.id, new.text);
END;
INSERT INTO verses_fts (verses_fts) SELECT 'rebuild'
 WHERE (SELECT max(id) FROM verses) IS NOT (SELECT max(id) FROM verses_fts_docsize);
)sql";

}  // namespace orlavex::bibletext
