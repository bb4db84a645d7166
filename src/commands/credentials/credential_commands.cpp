// The credential store commands as the page calls them (see credential_commands.h).
#include "commands/credentials/credential_commands.h"

#include "commands/credentials/refresh_token.h"

namespace orlavex::credentials {

std::vector<CommandEntry> credentialCommands() {
  auto onShell = [](auto body) {
    return [body](AppState& state, auto... values) { return body(state.shell, std::move(values)...); };
  };
  return {
      command("get_stored_refresh_token", onShell(getStoredRefreshToken)),
      command("set_stored_refresh_token", onShell(setStoredRefreshToken), param<std::string>("token")),
      command("delete_stored_refresh_token", onShell(deleteStoredRefreshToken)),
      command("get_credential_store_status", onShell(credentialStoreStatus)),
  };
}

}  // namespace orlavex::credentials
