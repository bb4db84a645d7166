/*
 * Answers the two Bible endpoints, one reading a passage by reference and one searching verses by
 * text, both from the verses table. For a passage, the text is split into words, the leading words
 * are matched to a book and the rest becomes a chapter and verse range, where verse 0 stands for
 * an open end. That range turns into numeric bounds for one query, and the rows found are returned
 * both as a list and as joined text. The search writes its JSON directly into the response while
 * stepping through the rows. Either way, an unknown translation gets its own 404 answer.
 */
#include "bible.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "app.hpp"
#include "bibletext/verse_search.h"
#include "errors.hpp"
#include "json_writer.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

// Accepts 1 to 9999 written in plain digits. The length limit keeps the value well inside an int,
// and the end pointer check refuses trailing characters: "16a" stops after "16" and fails.
bool parseNumber(std::string_view s, int& out) {
  if (s.empty() || s.size() > 4) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 1;
}

// "C:V" or "C" into chapter and verse (0 when absent).
bool parsePoint(std::string_view s, int& chapter, int& verse) {
  // With a colon both sides must be valid numbers, so "3:" and "3:0" are refused. A verse of 0
  // after success therefore means that no verse was given.
  const auto colon = s.find(':');
  verse = 0;
  if (colon == std::string_view::npos) return parseNumber(s, chapter);
  return parseNumber(s.substr(0, colon), chapter) && parseNumber(s.substr(colon + 1), verse);
}

// Fills the range in p and relies on its defaults: an empty reference leaves them untouched. On
// false, p may be partly filled and must not be used.
bool parseReference(std::string_view ref, Passage& p) {
  if (ref.empty()) return true;  // the whole of chapter 1, as the service answers
  const auto dash = ref.find('-');
  if (!parsePoint(ref.substr(0, dash), p.fromChapter, p.fromVerse)) return false;
  // A single point is a range ending where it starts. This also lets "3:16-18" inherit chapter 3
  // for its end, since only the verse is read later.
  p.toChapter = p.fromChapter;
  p.toVerse = p.fromVerse;
  if (dash == std::string_view::npos) return true;
  const auto end = ref.substr(dash + 1);
  // A range that starts with a whole chapter must end with one, so "3-4:2" is refused.
  if (p.fromVerse == 0) {  // "3-4": whole chapters
    if (end.find(':') != std::string_view::npos || !parseNumber(end, p.toChapter)) return false;
    p.toVerse = 0;
  } else if (end.find(':') != std::string_view::npos) {  // "3:16-4:2"
    if (!parsePoint(end, p.toChapter, p.toVerse) || p.toVerse == 0) return false;
  } else {  // "3:16-18"
    if (!parseNumber(end, p.toVerse)) return false;
  }
  // Refuses backward ranges: "4-3" and "3:18-16" fail, while "3-3" passes because both verses are
  // 0.
  return p.toChapter > p.fromChapter || (p.toChapter == p.fromChapter && p.toVerse >= p.fromVerse);
}

// Expects a lower-case code, as handleBible passes it. A code without a known name is shown in
// upper case.
std::string translationName(const std::string& lowerCode) {
  if (lowerCode == "kjv") return "King James Version";
  if (lowerCode == "web") return "World English Bible";
  return toUpper(lowerCode);
}

HttpResponse notFoundBody(const std::string& error, const std::string& description) {
  return jsonResponse(404, {{"error", error}, {"title", "Not found"}, {"description", description}});
}

}  // namespace

// Returns a pointer to the entry in the shared table, not a copy, or null when neither slug nor
// code matches.
const BookInfo* findBook(std::string_view key) {
  std::string k = toLower(key);
  for (auto& c : k)
    if (c == ' ') c = '+';
  for (const auto& b : bibletext::kBooks) {
    // The slug is the lower-case name with "+" between words, so it also
    // matches a name written with spaces (turned into "+" above).
    if (k == bibletext::slugOf(b) || k == toLower(b.code)) return &b;
  }
  return nullptr;
}

std::optional<Passage> parsePassage(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : trim(text)) {
    if (c == '+' || c == ' ') {
      // Runs of separators count as one, because empty words are dropped. The clear() afterwards
      // matters, since a moved-from string has no guaranteed content.
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return std::nullopt;
  // The longest leading run of words that names a book; at most one word may follow.
  for (std::size_t n = words.size(); n >= 1; --n) {
    if (words.size() - n > 1) break;
    std::string key;
    for (std::size_t i = 0; i < n; ++i) key += (i ? "+" : "") + words[i];
    const BookInfo* book = findBook(key);
    if (!book) continue;
    Passage p;
    p.book = book;
    // Once a book matches, a bad reference ends the parse; shorter names are not tried.
    if (!parseReference(n < words.size() ? std::string_view(words[n]) : std::string_view(), p)) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

// Needs a non-null book. Equal ends collapse, giving "John 3:16", while 3:16 to 4:2 gives "John
// 3:16-4:2" and whole chapters give "John 3-4".
std::string passageReference(const Passage& p) {
  std::string r = std::string(p.book->name) + " " + std::to_string(p.fromChapter);
  if (p.fromVerse == 0) {
    if (p.toChapter != p.fromChapter) r += "-" + std::to_string(p.toChapter);
    return r;
  }
  r += ":" + std::to_string(p.fromVerse);
  if (p.toChapter != p.fromChapter) r += "-" + std::to_string(p.toChapter) + ":" + std::to_string(p.toVerse);
  else if (p.toVerse != p.fromVerse) r += "-" + std::to_string(p.toVerse);
  return r;
}

HttpResponse handleBible(AppContext& ctx, const HttpRequest& req, const std::string& passageText) {
  if (req.method != "GET" && req.method != "HEAD") throw methodNotAllowed();
  const std::string translation = toLower(trim(req.queryValue("translation").value_or("kjv")));
  const auto passage = parsePassage(passageText);
  if (!passage) return notFoundBody("not found", "That Bible passage could not be found.");

  // Asked before the passage is read, so that a missing translation is not reported as a missing
  // passage.
  auto known = ctx.verses().prepare("SELECT 1 FROM verses WHERE translation = ?1 COLLATE NOCASE LIMIT 1");
  known.bind(1, translation);
  if (!known.step()) return notFoundBody("translation not found", "That Bible translation is not installed on this server.");

  // chapter * 1000 + verse orders every verse of a book (no chapter has 1000 verses).
  const std::int64_t from = passage->fromChapter * 1000LL + passage->fromVerse;
  // An open end becomes 999: "john+3" covers 3000 to 3999, and "john+3:16-4:2" covers 3016 to
  // 4002.
  const std::int64_t to = passage->toChapter * 1000LL + (passage->toVerse ? passage->toVerse : 999);
  auto st = ctx.verses().prepare(
      "SELECT book, book_short, chapter, verse, text FROM verses WHERE book_short = ?1 AND translation = ?2 COLLATE "
      "NOCASE AND chapter BETWEEN ?3 AND ?4 AND chapter * 1000 + verse BETWEEN ?5 AND ?6 ORDER BY chapter, verse");
  st.bindAll(std::string(passage->book->code), translation, passage->fromChapter, passage->toChapter, from, to);
  auto verses = nlohmann::json::array();
  std::string text;
  while (st.step()) {
    verses.push_back({{"book_id", st.text(1)},
                      {"book_name", st.text(0)},
                      {"chapter", st.integer(2)},
                      {"verse", st.integer(3)},
                      {"text", st.text(4)}});
    text += st.text(4);
    // Ends each verse with a newline, unless its stored text already has one, so verses never run
    // together.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  // A well-formed reference can still match no rows, for example a chapter number beyond the end
  // of the book.
  if (verses.empty()) return notFoundBody("not found", "That Bible passage could not be found.");
  nlohmann::json body = {{"reference", passageReference(*passage)},
                         {"verses", verses},
                         {"text", text},
                         {"translation_id", translation},
                         {"translation_name", translationName(translation)}};
  if (translation == "kjv" || translation == "web") body["translation_note"] = "Public Domain";
  return jsonResponse(200, body);
}

HttpResponse handleBibleSearch(AppContext& ctx, const HttpRequest& req) {
  if (req.method != "GET" && req.method != "HEAD") throw methodNotAllowed();
  const auto query = req.queryValue("query");
  if (!query) throw badRequest("Add the words to look for as ?query=.");
  if (query->size() > kMaxSearchQueryBytes) throw badRequest("That search is too long; try a few words.");
  // Translations are stored under upper-case codes, as the app asks for them.
  const std::string translation = toUpper(trim(req.queryValue("translation").value_or("KJV")));

  auto& statements = ctx.verses().statements();
  sqlite3* db = statements.db();
  HttpResponse response;
  std::size_t found = 0;
  {
    auto stmt = bibletext::prepareVerseSearch(statements, *query, translation);
    if (!stmt) throw StorageError(sqlite3_extended_errcode(db), stmt.error());
    // Written straight from the rows: the same bytes as a value tree
    // serialised, keys in the sorted order it writes them, at a fraction of
    // the cost for 200 verses. The keys are the desktop host's verse
    // records', so both answers read alike.
    auto column = [&](int index) {
      // The text is fetched before its byte count, because sqlite3_column_bytes then reports the
      // length of that same UTF-8 text. The view holds only until the next step, so each row must
      // be written out before stepping on.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), index));
      return std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), index)));
    };
    std::string& out = response.body;
    out.reserve(32 * 1024);
    JsonWriter w(out);
    w.beginObject().field("query", *query).field("translation", translation).key("verses").beginArray();
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      ++found;
      w.beginObject()
          .field("book", column(0))
          .field("bookShort", column(1))
          .field("chapter", static_cast<std::int64_t>(sqlite3_column_int64(stmt->get(), 2)))
          .field("text", column(4))
          .field("translation", column(5))
          .field("verse", static_cast<std::int64_t>(sqlite3_column_int64(stmt->get(), 3)))
          .endObject();
    }
    // The loop also ends on an error. Throwing here drops the half-written body instead of sending
    // a cut-off list as a full answer.
    if (rc != SQLITE_DONE) throw StorageError(rc, bibletext::lastError(db));
    w.endArray().endObject();
  }
  // A verse found shows the translation is there; only an empty answer asks.
  if (found == 0) {
    auto known = statements.prepare("SELECT 1 FROM verses WHERE translation = ?1 LIMIT 1");
    if (!known) throw StorageError(sqlite3_extended_errcode(db), known.error());
    bibletext::bindText(known->get(), 1, translation);
    const int rc = sqlite3_step(known->get());
    if (rc == SQLITE_DONE)
      return notFoundBody("translation not found", "That Bible translation is not installed on this server.");
    if (rc != SQLITE_ROW) throw StorageError(rc, bibletext::lastError(db));
  }
  // An installed translation with no match reaches this point too and answers with an empty verses
  // list.
  return response;
}

}  // namespace orlavex::server
