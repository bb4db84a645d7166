#pragma once
// The credential store commands' table entries, beside the fourteen of the
// table: get/set/delete_stored_refresh_token and get_credential_store_status.
#include <vector>

#include "lib/command.h"

namespace orlavex::credentials {
std::vector<CommandEntry> credentialCommands();
}
