#include "lib/app.h"

#include <cstring>
#include <iostream>
#include <system_error>

#include "commands/update/update_commands.h"
#include "lib/commands.h"
#include "lib/window_policy.h"

namespace orlavex {

Status setupStep(AppState& state) {
  auto updater = update::registerUpdater(state.config.updater);
  if (updater) {
    state.updater = *updater;
  } else {
    std::cerr << "Warning: updater plugin not available (no pubkey configured): " << updater.error() << std::endl;
  }

  auto dataDir = state.shell.appDataDir(state.config.identifier);
  if (!dataDir) return fail("Failed to get app data directory: " + dataDir.error());

  std::error_code ec;
  std::filesystem::create_directories(*dataDir, ec);
  if (ec) return fail("Failed to create app data directory: " + ec.message());

  auto connection = database::openInDataDir(*dataDir);
  if (!connection) return fail(connection.error());

  if (!state.db) state.db = std::make_unique<database::DbState>(std::move(*connection));
  return okStatus();
}

int run(shell::Shell& shell, const AppConfig& config) {
  AppState state(shell, config);
  shell.setInvokeHandler([&state](const shell::Invocation& invocation, shell::ReplyFn reply) {
    dispatch(state, invocation, std::move(reply));
  });
  shell.setWindowEventHandler([&state](const shell::WindowEvent& event) { applyWindowEventPolicy(state, event); });

  const int status = shell.run([&] {
    for (const auto& window : config.windows) {
      if (auto created = shell.createWindow(window); !created) {
        std::cerr << "Error running Orlavex application: " << created.error() << std::endl;
        shell.exit(0);
        return;
      }
    }
    if (auto setup = setupStep(state); !setup) {
      std::cerr << "Failed to setup app: " << setup.error() << std::endl;
      shell.exit(1);
    }
  });
  if (state.restartInto) {
    std::cerr << "Error running Orlavex application: " << update::execInto(*state.restartInto) << std::endl;
    return 1;
  }
  return status;
}

}  // namespace orlavex
