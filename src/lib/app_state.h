#pragma once
// The one state record every command works on.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/update/updater_settings.h"
#include "database/database.h"
#include "lib/config.h"
#include "shell/shell.h"

namespace orlavex {

// The local database's set-up while it has not finished: it waits until the
// first screen is up (lib/database_setup.h).
struct DatabaseSetup {
  // Opens and prepares the database; runs on a worker thread.
  std::function<Result<database::Connection>()> open;
  // On the main thread once the outcome is known and waiting commands have
  // been answered.
  std::function<void(const Status&)> finished;
  bool started = false;
  std::optional<std::string> error;  // why it failed, once it has
  std::vector<std::function<void(Result<database::DbState*>)>> waiting;
};

// A window whose page the host had to load again, for the operator to hear of.
struct PageReloadNotice {
  std::string label;
  std::string reason;
};

struct AppState {
  AppState(shell::Shell& s, const AppConfig& c) : shell(s), config(c) {}

  shell::Shell& shell;
  const AppConfig& config;
  // Set once by the setup step; never reopened while running.
  std::unique_ptr<database::DbState> db;
  // How `db` comes to be set after start-up, until it is.
  std::optional<DatabaseSetup> databaseSetup;
  // The registered updater service, when the configuration has a valid key.
  std::optional<update::UpdaterRegistration> updater;
  // The display the presenter window was opened on, while it is open.
  std::optional<shell::MonitorInfo> presenterDisplay;
  // Reloads the main window's page has not been told of yet, oldest first
  // (lib/window_recovery.h).
  std::vector<PageReloadNotice> reloadNotices;
  // Set when an installed update asks for a restart: run() starts this
  // program once the event loop has ended.
  std::optional<std::filesystem::path> restartInto;
};

}  // namespace orlavex
