// The field limits of every stored record and the checks built on them. Each
// message a client sees is made from the same constant the check uses, so a
// limit changes in one place. A new resource puts its limits here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_body.hpp"

namespace orlavex::server::validation {

// Notes
inline constexpr std::size_t kMaxNoteContent = 20000;
// Plans
inline constexpr std::size_t kMaxTitle = 200;
inline constexpr std::size_t kMaxDescription = 4000;
inline constexpr std::size_t kMaxDayPassages = 50;
inline constexpr std::int64_t kMaxPlanDays = 1000;
// Community posts
inline constexpr std::size_t kMaxPostBody = 20000;
inline constexpr std::size_t kMaxPostVerseRef = 100;  // free text such as "John 3:16"
inline constexpr std::size_t kMaxReportReason = 1000;
inline constexpr std::int64_t kDefaultFeedTake = 30;
inline constexpr std::int64_t kMaxFeedTake = 100;
// Shared by notes and posts
inline constexpr std::size_t kMaxTags = 30;
inline constexpr std::size_t kMaxTag = 60;
inline constexpr std::size_t kMaxVerseRef = 16;  // BOOK.CHAPTER.VERSE

// How many records one account may keep. Generous for real use; they stop
// one account from filling the server's disk.
inline constexpr std::int64_t kMaxNotesPerUser = 10000;
inline constexpr std::int64_t kMaxPlansPerUser = 500;
inline constexpr std::int64_t kMaxPostsPerUser = 5000;

// BOOK.CHAPTER or BOOK.CHAPTER.VERSE with a book code, e.g. JHN.3.16 or 1SA.17.
bool isVerseReference(const std::string& ref);
// "... must look like BOOK.CHAPTER.VERSE ..." for the record's references.
std::string noteReference(const JsonBody& body, const char* key);
std::vector<std::string> dayPassages(const JsonBody& body, const char* key);

// Trimmed tags without empty ones; `record` names the owner in the message ("note", "post").
std::vector<std::string> tags(const std::vector<std::string>& raw, const char* record);

// A required, trimmed title of at most kMaxTitle characters; `what` completes "Please give the ... a title."
std::string requiredTitle(const JsonBody& body, const char* what);

// The number of characters (Unicode code points) in UTF-8 text: what every
// length rule counts, so that a limit means the same in any script. A byte
// that is not UTF-8 counts as one character.
std::size_t characterCount(std::string_view text);

// Refuses `text` of more than `max` characters with "<subject> can be at most <max> characters long."
void maxLength(const std::string& text, std::size_t max, const char* subject);

// Refuses the new record when `count` records already reach `max`.
void withinQuota(std::int64_t count, std::int64_t max, const char* records);

}  // namespace orlavex::server::validation
