#pragma once
// The refresh token kept in the operating system's credential store, so that
// it never lies in a plain file or in the webview's local storage.
#include <optional>
#include <string>

#include "shell/shell.h"

namespace orlavex::credentials {

inline constexpr const char* kRefreshTokenAccount = "refresh-token";

Result<std::optional<std::string>> getStoredRefreshToken(shell::Shell& shell);
Status setStoredRefreshToken(shell::Shell& shell, const std::string& token);
Status deleteStoredRefreshToken(shell::Shell& shell);

// {"persistent": true} when the credential store answers. When it does not
// (no Secret Service runs), the page keeps the refresh token in memory for
// this run only and tells the user so.
Result<Json> credentialStoreStatus(shell::Shell& shell);

}  // namespace orlavex::credentials
