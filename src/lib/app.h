#pragma once
#include "lib/app_state.h"
#include "lib/config.h"
#include "lib/launch.h"
#include "shell/shell.h"

namespace orlavex {

// Prepares the data directory and the local database and registers the
// updater service, all at once (run() sets the database up later). Leaves
// `state.db` untouched when it fails.
Status setupStep(AppState& state);

// The host's entry: installs the command table, creates the configured
// windows, prepares the data directory, runs the event loop, and sets up the
// database once the main window's page has loaded (or at the first command
// that needs it; lib/database_setup.h). Returns the process exit status.
// With `launch.singleInstance` a start while Orlavex runs hands its
// arguments to the running window and returns 0 at once; the shipped Bibles
// of `launch` fill an empty verse store after the database set-up.
int run(shell::Shell& shell, const AppConfig& config = embeddedConfig(), const Launch& launch = {});

// The text of the dialog shown when the setup step fails: which file (or
// folder) could not be used, and why.
std::string setupFailureDetail(const std::optional<std::filesystem::path>& dataDir, const std::string& error);

}  // namespace orlavex
