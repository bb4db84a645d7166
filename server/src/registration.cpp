// The registration policy as stored (a row of server_options) and the invitation code.
#include "registration.hpp"

#include <sodium.h>

#include <cctype>

namespace orlavex::server {

namespace {

constexpr const char* kModeOption = "registration_mode";
constexpr const char* kCodeOption = "invitation_code";

// Letters and digits that cannot be mistaken for one another when read aloud or copied by hand.
constexpr const char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Draws 12 characters and puts a dash before the fifth and the ninth, giving the shape
// XXXX-XXXX-XXXX.
std::string newInvitationCode() {
  std::string code;
  for (int i = 0; i < 12; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    // The subtraction leaves out the string's closing NUL, so the index runs from 0 to 31 over the
    // 32 characters. randombytes_uniform picks them evenly and unpredictably.
    code += kCodeAlphabet[randombytes_uniform(sizeof kCodeAlphabet - 1)];
  }
  return code;
}

// Reduces a code to what counts when comparing: "abcd-efgh 2345" becomes "ABCDEFGH2345". The cast
// to unsigned char is needed because toupper is undefined for negative values.
std::string canonicalCode(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (c != '-' && c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> option(Database& db, const char* name) {
  auto st = db.prepare("SELECT value FROM server_options WHERE name = ?1");
  st.bind(1, name);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void setOption(Database& db, const char* name, const std::string& value) {
  // The upsert relies on `name` being the primary key, and makes first and later writes the same
  // call.
  db.prepare(
        "INSERT INTO server_options (name, value) VALUES (?1, ?2) "
        "ON CONFLICT (name) DO UPDATE SET value = excluded.value")
      .bindAll(name, value)
      .run();
}

}  // namespace

void ensureRegistrationSchema(Database& db) {
  if (db.isPostgres()) return;  // its migrations made the table
  db.exec("CREATE TABLE IF NOT EXISTS server_options (name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
}

std::optional<RegistrationMode> registrationModeFrom(const std::string& text) {
  if (text == "Open" || text == "open") return RegistrationMode::Open;
  if (text == "Invitation" || text == "invitation") return RegistrationMode::Invitation;
  if (text == "Closed" || text == "closed") return RegistrationMode::Closed;
  return std::nullopt;
}

const char* registrationModeName(RegistrationMode mode) {
  switch (mode) {
    case RegistrationMode::Invitation: return "Invitation";
    case RegistrationMode::Closed: return "Closed";
    case RegistrationMode::Open: break;
  }
  return "Open";
}

RegistrationPolicy readRegistration(Database& db) {
  // With no stored mode the struct's default, Open, stands. A missing code and a stored empty one
  // both read as empty.
  RegistrationPolicy policy;
  // An unreadable stored value closes registration rather than opening it.
  if (const auto mode = option(db, kModeOption))
    policy.mode = registrationModeFrom(*mode).value_or(RegistrationMode::Closed);
  policy.invitationCode = option(db, kCodeOption).value_or("");
  return policy;
}

void writeRegistration(Database& db, const RegistrationPolicy& policy) {
  setOption(db, kModeOption, registrationModeName(policy.mode));
  setOption(db, kCodeOption, policy.invitationCode);
}

RegistrationPolicy chooseRegistration(Database& db, RegistrationMode mode, bool renewCode) {
  RegistrationPolicy policy = readRegistration(db);
  policy.mode = mode;
  // A code survives a switch to Open or Closed, so returning to Invitation brings the same one
  // back unless renewal is asked for. `renewCode` has no effect in the other modes.
  if (mode == RegistrationMode::Invitation && (renewCode || policy.invitationCode.empty()))
    policy.invitationCode = newInvitationCode();
  writeRegistration(db, policy);
  return policy;
}

// Compares the codes only; the mode is not consulted, so the caller must decide whether a code is
// needed at all.
bool invitationCodeMatches(const RegistrationPolicy& policy, const std::string& typed) {
  const std::string expected = canonicalCode(policy.invitationCode);
  const std::string given = canonicalCode(typed);
  // An empty expected code must fail here, or a blank entry would match a server that has no code
  // yet. Equal sizes are required because sodium_memcmp reads the same number of bytes from both;
  // its time does not depend on where they differ.
  if (expected.empty() || given.size() != expected.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

nlohmann::json registrationJson(const RegistrationPolicy& policy, bool forAdministrator) {
  nlohmann::json j = {{"mode", registrationModeName(policy.mode)}};
  // Other callers get no invitationCode key at all, while the administrator sees null when no code
  // exists.
  if (forAdministrator)
    j["invitationCode"] = policy.invitationCode.empty() ? nlohmann::json(nullptr) : nlohmann::json(policy.invitationCode);
  return j;
}

}  // namespace orlavex::server
