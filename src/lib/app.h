#pragma once
#include "lib/app_state.h"
#include "lib/config.h"
#include "lib/launch.h"
#include "shell/shell.h"

namespace orlavex {

// Prepares the data directory and the local database and registers the
// updater service. Leaves `state.db` untouched when it fails.
Status setupStep(AppState& state);

// The host's entry: installs the command table, creates the configured
// windows, runs the setup step once and runs the event loop. Returns the
// process exit status. With `launch.singleInstance` a start while Orlavex
// runs hands its arguments to the running window and returns 0 at once; the
// shipped Bibles of `launch` fill an empty verse store after the setup step.
int run(shell::Shell& shell, const AppConfig& config = embeddedConfig(), const Launch& launch = {});

// The text of the dialog shown when the setup step fails: which file (or
// folder) could not be used, and why.
std::string setupFailureDetail(const std::optional<std::filesystem::path>& dataDir, const std::string& error);

}  // namespace orlavex
