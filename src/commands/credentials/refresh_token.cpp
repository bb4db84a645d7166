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

}  // namespace orlavex::credentials
