// The refresh token in the credential store (see refresh_token.h).
#include "commands/credentials/refresh_token.h"

namespace orlavex::credentials {

Result<std::optional<std::string>> getStoredRefreshToken(shell::Shell& shell) {
  return shell.loadSecret(kRefreshTokenAccount);
}

Status setStoredRefreshToken(shell::Shell& shell, const std::string& token) {
  // An empty token means "none": keep no empty secret around.
  if (token.empty()) return shell.deleteSecret(kRefreshTokenAccount);
  return shell.storeSecret(kRefreshTokenAccount, token);
}

Status deleteStoredRefreshToken(shell::Shell& shell) { return shell.deleteSecret(kRefreshTokenAccount); }

Result<Json> credentialStoreStatus(shell::Shell& shell) {
  // A lookup is the cheapest question the store must answer to be usable.
  const bool persistent = shell.loadSecret(kRefreshTokenAccount).ok();
  return Json{{"persistent", persistent}};
}

}  // namespace orlavex::credentials
