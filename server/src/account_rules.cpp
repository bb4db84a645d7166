/*
 * Checks and folds the text people type into account fields, working on code points rather than
 * bytes. Typed text goes through decode, which yields a vector of code points or reports malformed
 * UTF-8. normaliseEmail then folds, lower-cases, trims and encodes again; looksLikeEmail expects
 * that result, so it can compare plain ASCII bytes. The password and display name checks leave the
 * text as it is and return a message for the person, or nullopt when nothing is wrong. No state is
 * kept between calls.
 */
#include "account_rules.hpp"

#include <vector>

namespace orlavex::server {

namespace {

// These numbers are also written out in the messages, 8 in kPasswordRule and 1024 and 100 in the
// functions below, so a change here needs the text changed too.
constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxDisplayNameChars = 100;
constexpr std::size_t kMaxEmailBytes = 254;

// Decodes UTF-8 into code points; false for malformed input (overlong forms,
// surrogates, values past U+10FFFF, truncated sequences).
bool decode(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      // Lead bytes 0xC0 and 0xC1 could start only overlong forms of ASCII, so the range begins at
      // 0xC2 and two-byte results need no check below.
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // Tested before text[i + k] is read: E2 82 at the end of the text has len 3 but two bytes
    // left.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Characters that draw nothing but would make two addresses differ.
bool isInvisible(char32_t cp) {
  return cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xFE00 && cp <= 0xFE0F);
}

bool isSpaceCp(char32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f'; }

// The compatibility decomposition of the characters that fold onto ASCII:
// what NFKC does to them, without carrying the whole Unicode table.
char32_t foldToAscii(char32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFEE0;  // full-width forms
  if (cp == 0x3000 || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F) return ' ';
  if (cp == 0xFE52 || cp == 0x2024) return '.';  // small full stop, one dot leader
  if (cp == 0xFE6B) return '@';                  // small commercial at
  if (cp == 0xFE63 || cp == 0x2011) return '-';  // small hyphen-minus, non-breaking hyphen
  if (cp == 0xB2 || cp == 0xB3) return '0' + (cp - 0xB0);
  if (cp == 0xB9) return '1';
  if (cp == 0x2070) return '0';
  if (cp >= 0x2074 && cp <= 0x2079) return '0' + (cp - 0x2070);  // superscript digits
  if (cp >= 0x2080 && cp <= 0x2089) return '0' + (cp - 0x2080);  // subscript digits
  if (cp >= 0x1D400 && cp <= 0x1D6A3) {                          // mathematical letters, 52 per style
    // The offset within one style, capitals first: U+1D41A gives 26, which is 'a'.
    const char32_t k = (cp - 0x1D400) % 52;
    return k < 26 ? 'A' + k : 'a' + (k - 26);
  }
  if (cp >= 0x1D7CE && cp <= 0x1D7FF) return '0' + (cp - 0x1D7CE) % 10;  // mathematical digits
  return cp;
}

char32_t lowerCase(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  // U+D7 is the multiplication sign, not a letter, so it stays. U+C9 becomes U+E9.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;  // Latin-1 capitals
  return cp;
}

}  // namespace

std::optional<std::size_t> utf8Length(std::string_view text) {
  std::vector<char32_t> cps;
  if (!decode(text, cps)) return std::nullopt;
  return cps.size();
}

std::optional<std::string> normaliseEmail(std::string_view typed) {
  std::vector<char32_t> cps;
  if (!decode(typed, cps)) return std::nullopt;
  // Folding comes first, because lowerCase does not know the full-width letters: U+FF21 becomes
  // 'A', then 'a'.
  for (auto& cp : cps) cp = lowerCase(foldToAscii(cp));
  std::size_t b = 0, e = cps.size();
  while (b < e && isSpaceCp(cps[b])) ++b;
  while (e > b && isSpaceCp(cps[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    // Runs after trimming, so a tab at either end is dropped while one inside refuses the address.
    // An inner space passes here and is refused by looksLikeEmail.
    if (isControl(cps[i]) || isInvisible(cps[i])) return std::nullopt;
    encode(cps[i], out);
  }
  return out;
}

bool looksLikeEmail(const std::string& e) {
  if (e.size() > kMaxEmailBytes) return false;
  const auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  const auto dot = e.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 >= e.size()) return false;
  // Unsigned, so that bytes of non-ASCII letters do not turn negative and fall under ' '.
  for (unsigned char c : e)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

std::optional<std::string> passwordProblem(std::string_view password) {
  std::vector<char32_t> cps;
  // Measured in bytes before decoding, which bounds the work one password can cause.
  if (password.size() > kMaxPasswordBytes) return std::string("Password can be at most 1024 bytes long.");
  if (!decode(password, cps)) return std::string(kPasswordRule);
  bool upper = false, lower = false, digit = false;
  for (char32_t c : cps) {
    if (isControl(c)) return std::string("Password must not contain control characters.");
    // Only ASCII letters and digits meet the three demands; other characters still count towards
    // the length.
    upper |= c >= 'A' && c <= 'Z';
    lower |= c >= 'a' && c <= 'z';
    digit |= c >= '0' && c <= '9';
  }
  if (cps.size() < kMinPasswordChars || !upper || !lower || !digit) return std::string(kPasswordRule);
  return std::nullopt;
}

std::optional<std::string> displayNameProblem(std::string_view name) {
  std::vector<char32_t> cps;
  if (!decode(name, cps)) return std::string("The display name is not valid text.");
  if (cps.empty()) return std::string("Please enter a display name.");
  if (cps.size() > kMaxDisplayNameChars) return std::string("The display name can be at most 100 characters long.");
  for (char32_t c : cps)
    if (isControl(c)) return std::string("The display name must not contain control characters.");
  return std::nullopt;
}

}  // namespace orlavex::server
