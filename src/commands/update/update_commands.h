#pragma once
// The two update commands: check_app_update answers whether a newer signed
// release exists; install_app_update downloads it with progress on the
// caller's channel, verifies it, installs it beside the running version and
// restarts into it. Both run off the main thread so the window never freezes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.h"

namespace orlavex::update {

// What one update call works with, copied from the state before the call
// leaves the main thread.
struct UpdateContext {
  std::string currentVersion;
  std::string endpoint;
  std::string pubkey;  // as configured; surrounding white space is ignored
  std::string platformKey;
  // Where the running program is; asked only once an update is to be installed.
  std::function<Result<std::filesystem::path>()> runningExecutable;
};

UpdateContext updateContextOf(const AppState& state);

// {hasUpdate, currentVersion, availableVersion}.
Result<Json> checkAppUpdate(const UpdateContext& context);

struct InstallOutcome {
  Json result;                                   // the answer when nothing was installed
  std::optional<std::filesystem::path> restart;  // the new program, when one was installed
};

// Sends {"event": "Started" | "Progress" | "Installing" | "Finished", ...}
// messages through `send` in that order. Answers {status, currentVersion,
// version} for "notConfigured" and "upToDate", or the program to restart
// into after a successful install.
Result<InstallOutcome> installAppUpdate(const UpdateContext& context, const std::function<void(const Json&)>& send);

// Replaces this process with `program` (after the event loop has ended).
// Returns only when that fails, with the reason.
std::string execInto(const std::filesystem::path& program);

std::vector<CommandEntry> updateCommands();

}  // namespace orlavex::update
