// The rules for what people type into account fields: e-mail addresses are
// folded to one canonical form before they are stored or looked up (so
// "Ann@Example.org", " ann@example.org " and a full-width "ａnn@example.org"
// are one account), and passwords and display names are measured in
// characters, not bytes, with control characters refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlavex::server {

inline constexpr const char* kPasswordRule =
    "Password must be at least 8 characters and contain uppercase, lowercase, and a digit.";

// Number of code points in valid UTF-8; nullopt for malformed UTF-8.
std::optional<std::size_t> utf8Length(std::string_view text);

// The canonical form of an e-mail address: compatibility forms of ASCII
// (full-width letters, digits and signs, the ideographic space) folded to
// ASCII, surrounding white space trimmed, ASCII letters lower-cased.
// nullopt when the text is not valid UTF-8 or holds a control or invisible
// formatting character anywhere.
std::optional<std::string> normaliseEmail(std::string_view typed);
// A normalised address of plausible shape: one '@', something before it, a
// dot after it, no white space.
bool looksLikeEmail(const std::string& normalised);

// Why a new password is refused (a text for the person), or nullopt when it
// meets the rule: at least 8 characters with an upper-case letter, a
// lower-case letter and a digit, no control characters.
std::optional<std::string> passwordProblem(std::string_view password);

// Why a display name is refused, or nullopt; `name` is already trimmed.
std::optional<std::string> displayNameProblem(std::string_view name);

}  // namespace orlavex::server
