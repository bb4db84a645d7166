#pragma once
#include "lib/app_state.h"
#include "lib/config.h"
#include "shell/shell.h"

namespace orlavex {

// Prepares the data directory and the local database and registers the
// updater service. Leaves `state.db` untouched when it fails.
Status setupStep(AppState& state);

// The host's entry: installs the command table, creates the configured
// windows, runs the setup step once and runs the event loop. Returns the
// process exit status.
int run(shell::Shell& shell, const AppConfig& config = embeddedConfig());

}  // namespace orlavex
