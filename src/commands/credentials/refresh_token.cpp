// The refresh token in the credential store (see refresh_token.h).
#include "commands/credentials/refresh_token.h"

namespace orlavex::credentials {

namespace {

shell::Shell::StatusAnswer answerNull(bridge::ReplyFn reply) {
  return [reply = std::move(reply)](Status status) {
    if (!status) return reply(fail(status.error()));
    reply(Json(nullptr));
  };
}

}  // namespace

void getStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply) {
  shell.loadSecretLater(kRefreshTokenAccount, [reply = std::move(reply)](Result<std::optional<std::string>> secret) {
    if (!secret) return reply(fail(secret.error()));
    reply(*secret ? Json(**secret) : Json(nullptr));
  });
}

void setStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply, const std::string& token) {
  // An empty token means "none": keep no empty secret around.
  if (token.empty()) return shell.deleteSecretLater(kRefreshTokenAccount, answerNull(std::move(reply)));
  shell.storeSecretLater(kRefreshTokenAccount, token, answerNull(std::move(reply)));
}

void deleteStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply) {
  shell.deleteSecretLater(kRefreshTokenAccount, answerNull(std::move(reply)));
}

void credentialStoreStatus(shell::Shell& shell, bridge::ReplyFn reply) {
  // A lookup is the cheapest question the store must answer to be usable.
  shell.loadSecretLater(kRefreshTokenAccount, [reply = std::move(reply)](Result<std::optional<std::string>> secret) {
    reply(Json{{"persistent", secret.ok()}});
  });
}

}  // namespace orlavex::credentials
