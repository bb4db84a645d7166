// Who may make an account on this server: anyone (open), only someone who
// types the administrator's invitation code (invitation), or nobody (closed:
// the administrator hands out accounts another way). Kept in the database so
// every server process and every restart sees the administrator's choice.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "storage.hpp"

namespace orlavex::server {

enum class RegistrationMode { Open, Invitation, Closed };

struct RegistrationPolicy {
  RegistrationMode mode = RegistrationMode::Open;
  std::string invitationCode;  // shown to the administrator; empty until invitations are first chosen
};

void ensureRegistrationSchema(Database& db);

RegistrationPolicy readRegistration(Database& db);
void writeRegistration(Database& db, const RegistrationPolicy& policy);
// Chooses the mode and, for invitations, makes a code when there is none yet
// (or always when `renewCode`). Answers the policy now in force.
RegistrationPolicy chooseRegistration(Database& db, RegistrationMode mode, bool renewCode);

// "Open", "Invitation", "Closed" on the wire; the settings' "open",
// "invitation", "closed" are read too. nullopt for anything else.
std::optional<RegistrationMode> registrationModeFrom(const std::string& text);
const char* registrationModeName(RegistrationMode mode);

// Whether `typed` is the code, ignoring letter case, spaces and dashes.
bool invitationCodeMatches(const RegistrationPolicy& policy, const std::string& typed);

// {"mode": ...} for anyone, plus "invitationCode" for the administrator.
nlohmann::json registrationJson(const RegistrationPolicy& policy, bool forAdministrator);

}  // namespace orlavex::server
