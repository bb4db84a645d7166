#include "bible.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "app.hpp"
#include "errors.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr BookInfo kBooks[] = {
    {"GEN", "Genesis", 50, "genesis"},          {"EXO", "Exodus", 40, "exodus"},
    {"LEV", "Leviticus", 27, "leviticus"},      {"NUM", "Numbers", 36, "numbers"},
    {"DEU", "Deuteronomy", 34, "deuteronomy"},  {"JOS", "Joshua", 24, "joshua"},
    {"JDG", "Judges", 21, "judges"},            {"RUT", "Ruth", 4, "ruth"},
    {"1SA", "1 Samuel", 31, "1+samuel"},        {"2SA", "2 Samuel", 24, "2+samuel"},
    {"1KI", "1 Kings", 22, "1+kings"},          {"2KI", "2 Kings", 25, "2+kings"},
    {"1CH", "1 Chronicles", 29, "1+chronicles"}, {"2CH", "2 Chronicles", 36, "2+chronicles"},
    {"EZR", "Ezra", 10, "ezra"},                {"NEH", "Nehemiah", 13, "nehemiah"},
    {"EST", "Esther", 10, "esther"},            {"JOB", "Job", 42, "job"},
    {"PSA", "Psalms", 150, "psalms"},           {"PRO", "Proverbs", 31, "proverbs"},
    {"ECC", "Ecclesiastes", 12, "ecclesiastes"}, {"SNG", "Song of Solomon", 8, "song+of+solomon"},
    {"ISA", "Isaiah", 66, "isaiah"},            {"JER", "Jeremiah", 52, "jeremiah"},
    {"LAM", "Lamentations", 5, "lamentations"}, {"EZK", "Ezekiel", 48, "ezekiel"},
    {"DAN", "Daniel", 12, "daniel"},            {"HOS", "Hosea", 14, "hosea"},
    {"JOL", "Joel", 3, "joel"},                 {"AMO", "Amos", 9, "amos"},
    {"OBA", "Obadiah", 1, "obadiah"},           {"JON", "Jonah", 4, "jonah"},
    {"MIC", "Micah", 7, "micah"},               {"NAH", "Nahum", 3, "nahum"},
    {"HAB", "Habakkuk", 3, "habakkuk"},         {"ZEP", "Zephaniah", 3, "zephaniah"},
    {"HAG", "Haggai", 2, "haggai"},             {"ZEC", "Zechariah", 14, "zechariah"},
    {"MAL", "Malachi", 4, "malachi"},           {"MAT", "Matthew", 28, "matthew"},
    {"MRK", "Mark", 16, "mark"},                {"LUK", "Luke", 24, "luke"},
    {"JHN", "John", 21, "john"},                {"ACT", "Acts", 28, "acts"},
    {"ROM", "Romans", 16, "romans"},            {"1CO", "1 Corinthians", 16, "1+corinthians"},
    {"2CO", "2 Corinthians", 13, "2+corinthians"}, {"GAL", "Galatians", 6, "galatians"},
    {"EPH", "Ephesians", 6, "ephesians"},       {"PHP", "Philippians", 4, "philippians"},
    {"COL", "Colossians", 4, "colossians"},     {"1TH", "1 Thessalonians", 5, "1+thessalonians"},
    {"2TH", "2 Thessalonians", 3, "2+thessalonians"}, {"1TI", "1 Timothy", 6, "1+timothy"},
    {"2TI", "2 Timothy", 4, "2+timothy"},       {"TIT", "Titus", 3, "titus"},
    {"PHM", "Philemon", 1, "philemon"},         {"HEB", "Hebrews", 13, "hebrews"},
    {"JAS", "James", 5, "james"},               {"1PE", "1 Peter", 5, "1+peter"},
    {"2PE", "2 Peter", 3, "2+peter"},           {"1JN", "1 John", 5, "1+john"},
    {"2JN", "2 John", 1, "2+john"},             {"3JN", "3 John", 1, "3+john"},
    {"JUD", "Jude", 1, "jude"},                 {"REV", "Revelation", 22, "revelation"},
};

bool parseNumber(std::string_view s, int& out) {
  if (s.empty() || s.size() > 4) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 1;
}

// "C:V" or "C" into chapter and verse (0 when absent).
bool parsePoint(std::string_view s, int& chapter, int& verse) {
  const auto colon = s.find(':');
  verse = 0;
  if (colon == std::string_view::npos) return parseNumber(s, chapter);
  return parseNumber(s.substr(0, colon), chapter) && parseNumber(s.substr(colon + 1), verse);
}

bool parseReference(std::string_view ref, Passage& p) {
  if (ref.empty()) return true;  // the whole of chapter 1, as the service answers
  const auto dash = ref.find('-');
  if (!parsePoint(ref.substr(0, dash), p.fromChapter, p.fromVerse)) return false;
  p.toChapter = p.fromChapter;
  p.toVerse = p.fromVerse;
  if (dash == std::string_view::npos) return true;
  const auto end = ref.substr(dash + 1);
  if (p.fromVerse == 0) {  // "3-4": whole chapters
    if (end.find(':') != std::string_view::npos || !parseNumber(end, p.toChapter)) return false;
    p.toVerse = 0;
  } else if (end.find(':') != std::string_view::npos) {  // "3:16-4:2"
    if (!parsePoint(end, p.toChapter, p.toVerse) || p.toVerse == 0) return false;
  } else {  // "3:16-18"
    if (!parseNumber(end, p.toVerse)) return false;
  }
  return p.toChapter > p.fromChapter || (p.toChapter == p.fromChapter && p.toVerse >= p.fromVerse);
}

std::string translationName(const std::string& lowerCode) {
  if (lowerCode == "kjv") return "King James Version";
  if (lowerCode == "web") return "World English Bible";
  return toUpper(lowerCode);
}

HttpResponse notFoundBody(const std::string& error, const std::string& description) {
  return jsonResponse(404, {{"error", error}, {"title", "Not found"}, {"description", description}});
}

}  // namespace

const BookInfo* findBook(std::string_view key) {
  std::string k = toLower(key);
  for (auto& c : k)
    if (c == ' ') c = '+';
  for (const auto& b : kBooks) {
    std::string name = toLower(b.name);
    for (auto& c : name)
      if (c == ' ') c = '+';
    if (k == b.slug || k == toLower(b.code) || k == name) return &b;
  }
  return nullptr;
}

std::optional<Passage> parsePassage(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : trim(text)) {
    if (c == '+' || c == ' ') {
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
    if (!parseReference(n < words.size() ? std::string_view(words[n]) : std::string_view(), p)) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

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

  auto known = ctx.verses().prepare("SELECT 1 FROM verses WHERE translation = ?1 COLLATE NOCASE LIMIT 1");
  known.bind(1, translation);
  if (!known.step()) return notFoundBody("translation not found", "That Bible translation is not installed on this server.");

  // chapter * 1000 + verse orders every verse of a book (no chapter has 1000 verses).
  const std::int64_t from = passage->fromChapter * 1000LL + passage->fromVerse;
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
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  if (verses.empty()) return notFoundBody("not found", "That Bible passage could not be found.");
  nlohmann::json body = {{"reference", passageReference(*passage)},
                         {"verses", verses},
                         {"text", text},
                         {"translation_id", translation},
                         {"translation_name", translationName(translation)}};
  if (translation == "kjv" || translation == "web") body["translation_note"] = "Public Domain";
  return jsonResponse(200, body);
}

}  // namespace orlavex::server
