/*
 * Turns a verse's raw markup into clean text in two steps that must run in this order. markNotes
 * cuts out the notes and leaves kNoteMark where each one stood; normalizeVerseText then removes
 * the marks, adds a space only where words would otherwise run together, and tidies the white
 * space. Any filtering done between the two has to let the mark through, as it is the only trace
 * of a note's place. Code points are decoded only beside a mark; all other text is copied byte by
 * byte.
 */
#include "plain_text.h"

#include <cstdint>

namespace orlavex::import {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Decodes the code point starting at `i` (invalid bytes count as themselves).
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  // A sequence cut off by the end of the text counts as a single byte, so the loop below never
  // reads past it.
  if (i + n > text.size()) n = 1;
  // The mask keeps the lead byte's payload bits. For E2 80 9C, n is 3 and 0xE2 & 0x0F is 2; the
  // next two bytes add 0x00 and 0x1C, giving U+201C.
  char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  *length = n;
  return cp;
}

// The code point that ends just before `end`.
char32_t codePointBefore(std::string_view text, std::size_t end) {
  // `end` must be above 0. The loop steps back over at most three continuation bytes, the most a
  // UTF-8 character has.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  std::size_t length;
  return codePointAt(text, start, &length);
}

enum class Kind { Space, Opening, Closing, Word };

Kind kindOf(char32_t cp) {
  if (cp < 0x80 && isAsciiSpace(static_cast<unsigned char>(cp))) return Kind::Space;
  switch (cp) {
    case U'(': case U'[': case U'{': case U'\u201C': case U'\u2018': case U'\u00AB':
      return Kind::Opening;
    case U'.': case U',': case U';': case U':': case U'!': case U'?': case U')': case U']': case U'}':
    case U'\u201D': case U'\u2019': case U'\u00BB': case U'\u2014': case U'\u2013': case U'\u2026': case U'-':
    case U'\'': case U'"':
      return Kind::Closing;
    default:
      return Kind::Word;
  }
}

constexpr std::string_view kPilcrow = "\xC2\xB6";

}  // namespace

std::string markNotes(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t open = raw.find("<note", pos);
    // "<note" must be the whole tag name, not the start of another one.
    while (open != std::string_view::npos && open + 5 < raw.size() && raw[open + 5] != '>' && raw[open + 5] != '/' &&
           !isAsciiSpace(static_cast<unsigned char>(raw[open + 5])))
      open = raw.find("<note", open + 5);
    if (open == std::string_view::npos) break;
    out.append(raw.substr(pos, open - pos));
    out.append(kNoteMark);
    const std::size_t tagEnd = raw.find('>', open);
    if (tagEnd == std::string_view::npos) return out;  // cut-off tag: nothing after it is text
    // A self-closing note has no end tag; searching for one would swallow the text up to the end
    // of the next note.
    if (raw[tagEnd - 1] == '/') {
      pos = tagEnd + 1;
      continue;
    }
    const std::size_t close = raw.find("</note>", tagEnd);
    if (close == std::string_view::npos) return out;
    pos = close + 7;
  }
  out.append(raw.substr(pos));
  return out;
}

std::string normalizeVerseText(std::string_view stripped) {
  std::string out;
  out.reserve(stripped.size());
  bool pendingSpace = false;  // white space (or a note between words) seen since the last character kept
  std::size_t i = 0;
  while (i < stripped.size()) {
    if (stripped.substr(i, kPilcrow.size()) == kPilcrow) {
      i += kPilcrow.size();
      continue;
    }
    if (stripped.substr(i, kNoteMark.size()) == kNoteMark) {
      i += kNoteMark.size();
      while (stripped.substr(i, kNoteMark.size()) == kNoteMark) i += kNoteMark.size();  // notes side by side
      if (out.empty() || pendingSpace || i >= stripped.size()) continue;
      std::size_t length;
      const Kind before = kindOf(codePointBefore(out, out.size()));
      const Kind after = kindOf(codePointAt(stripped, i, &length));
      // "conceived," + mark + "and" gets a space, as a word follows; "world" + mark + "," gets
      // none.
      if (before != Kind::Opening && (after == Kind::Word || after == Kind::Opening)) pendingSpace = true;
      continue;
    }
    const auto c = static_cast<unsigned char>(stripped[i]);
    if (isAsciiSpace(c)) {
      pendingSpace = true;
      ++i;
      continue;
    }
    // A space is written only once another character follows, which joins runs into one and trims
    // both ends.
    if (pendingSpace && !out.empty()) out.push_back(' ');
    pendingSpace = false;
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

}  // namespace orlavex::import
