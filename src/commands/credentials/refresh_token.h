#pragma once
// The refresh token kept in the operating system's credential store, so that
// it never lies in a plain file or in the webview's local storage. Each call
// answers through `reply` once the store has answered, so a slow keyring
// never holds up the window (the page asks before its first screen).
#include <optional>
#include <string>

#include "lib/bridge.h"
#include "shell/shell.h"

namespace orlavex::credentials {

inline constexpr const char* kRefreshTokenAccount = "refresh-token";

// The stored token, or null when none is stored.
void getStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply);
// An empty token deletes the stored one.
void setStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply, const std::string& token);
void deleteStoredRefreshToken(shell::Shell& shell, bridge::ReplyFn reply);

// {"persistent": true} when the credential store answers. When it does not
// (no Secret Service runs), the page keeps the refresh token in memory for
// this run only and tells the user so.
void credentialStoreStatus(shell::Shell& shell, bridge::ReplyFn reply);

}  // namespace orlavex::credentials
