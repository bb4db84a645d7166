// The credential store commands as the page calls them (see credential_commands.h).
#include "commands/credentials/credential_commands.h"

#include "commands/credentials/refresh_token.h"

namespace orlavex::credentials {

std::vector<CommandEntry> credentialCommands() {
  // Asynchronous: each answers when the credential store has answered.
  auto onShell = [](auto body) {
    return [body](AppState& state, ReplyFn reply, auto... values) {
      body(state.shell, std::move(reply), std::move(values)...);
    };
  };
  return {
      asyncCommand("get_stored_refresh_token", onShell(getStoredRefreshToken)),
      asyncCommand("set_stored_refresh_token", onShell(setStoredRefreshToken), param<std::string>("token")),
      asyncCommand("delete_stored_refresh_token", onShell(deleteStoredRefreshToken)),
      asyncCommand("get_credential_store_status", onShell(credentialStoreStatus)),
  };
}

}  // namespace orlavex::credentials
