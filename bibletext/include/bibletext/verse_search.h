#pragma once
// Word search over the verses of one translation, shared by the desktop
// host's search command and the companion server's search endpoint so that
// both answer the same verses in the same order.
#include <string_view>

#include "bibletext/result.h"
#include "bibletext/sqlite.h"

namespace orlavex::bibletext {

// A search answers at most this many verses.
inline constexpr int kVerseSearchLimit = 200;

// A connection that searches should hold this many KiB of pages in its
// cache: a phrase query reads the whole position list of each of its
// three-character runs, and with the default 2 MiB cache the lists of a few
// queries push each other out, so every search read them again from the file.
// The cache only grows as far as pages are read.
inline constexpr char kVerseSearchCacheSql[] = "PRAGMA cache_size = -16384";

// The verses of `translation` (compared exactly) whose text matches
// "%" + query + "%" by SQL LIKE: ASCII letters match in any case, and "%"
// and "_" in the query stay wildcards, so an empty query matches every
// verse. The answer is the first `limit` of them in Bible order (canonical
// book, chapter, verse). The prepared statement's rows hold the columns book,
// book_short, chapter, verse, text, translation.
//
// The full-text index finds the verses of a rare word; a word found in more
// than a thousand verses of the translation is answered by walking it in
// Bible order until the limit is reached. A file without the index (one that
// could not be written to since it was filled) is walked the same way. The
// statements come from the connection's cache: the answer's statement must
// be let go before the connection searches again or closes.
Result<CachedStatement> prepareVerseSearch(StatementCache& statements, std::string_view query,
                                           std::string_view translation, int limit = kVerseSearchLimit);

}  // namespace orlavex::bibletext
