/*
 * Checks request fields and either returns the cleaned value or throws the error that carries the
 * client's message. Text is trimmed before it is judged, so surrounding blanks neither satisfy a
 * required field nor count towards a limit. Lengths are measured in characters through
 * characterCount, not in bytes.
 */
#include "validation.hpp"

#include <regex>

#include "errors.hpp"
#include "util.hpp"

namespace orlavex::server::validation {

bool isVerseReference(const std::string& ref) {
  // Compiled once, on the first call, and shared by later ones. The size test below runs first, so
  // long input never reaches the regex.
  static const std::regex pattern(R"(^[1-3]?[A-Za-z]{2,4}\.[0-9]{1,3}(\.[0-9]{1,3})?$)");
  return ref.size() <= kMaxVerseRef && std::regex_match(ref, pattern);
}

std::string noteReference(const JsonBody& body, const char* key) {
  std::string ref = trim(body.requiredString(key));
  if (!isVerseReference(ref))
    throw badRequest("The verse reference must look like BOOK.CHAPTER or BOOK.CHAPTER.VERSE, for example JHN.3.16.");
  return ref;
}

std::vector<std::string> dayPassages(const JsonBody& body, const char* key) {
  std::vector<std::string> refs;
  // Order and duplicates are kept; trimming here means the pattern sees no stray blanks.
  for (const auto& r : body.stringList(key, true)) refs.push_back(trim(r));
  if (refs.empty()) throw badRequest("A day needs at least one passage.");
  if (refs.size() > kMaxDayPassages)
    throw badRequest("A day can list at most " + std::to_string(kMaxDayPassages) + " passages.");
  for (const auto& r : refs)
    if (!isVerseReference(r)) throw badRequest("Passages must look like BOOK.CHAPTER.VERSE, for example JHN.3.1.");
  return refs;
}

std::vector<std::string> tags(const std::vector<std::string>& raw, const char* record) {
  std::vector<std::string> out;
  for (const auto& t : raw) {
    std::string tag = trim(t);
    if (tag.empty()) continue;
    maxLength(tag, kMaxTag, "A tag");
    out.push_back(std::move(tag));
  }
  // Counted after blank tags are dropped, so 31 entries of which one is blank still pass.
  if (out.size() > kMaxTags)
    throw badRequest(std::string("A ") + record + " can have at most " + std::to_string(kMaxTags) + " tags.");
  return out;
}

std::string requiredTitle(const JsonBody& body, const char* what) {
  std::string title = trim(body.requiredString("title"));
  if (title.empty()) throw badRequest(std::string("Please give the ") + what + " a title.");
  maxLength(title, kMaxTitle, "A title");
  return title;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // every byte but a continuation starts one
  return count;
}

void maxLength(const std::string& text, std::size_t max, const char* subject) {
  if (characterCount(text) > max)
    throw badRequest(std::string(subject) + " can be at most " + std::to_string(max) + " characters long.");
}

void withinQuota(std::int64_t count, std::int64_t max, const char* records) {
  // `count` is the number held before the new record: with a maximum of 500, 499 passes and 500 is
  // refused.
  if (count >= max)
    throw tooMany("You can keep at most " + std::to_string(max) + " " + records +
                  ". Delete some before adding more.");
}

}  // namespace orlavex::server::validation
