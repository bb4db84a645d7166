#pragma once
// The one state record every command works on.
#include <filesystem>
#include <memory>
#include <optional>

#include "commands/update/updater_settings.h"
#include "database/database.h"
#include "lib/config.h"
#include "shell/shell.h"

namespace orlavex {

struct AppState {
  AppState(shell::Shell& s, const AppConfig& c) : shell(s), config(c) {}

  shell::Shell& shell;
  const AppConfig& config;
  // Set once by the setup step; never reopened while running.
  std::unique_ptr<database::DbState> db;
  // The registered updater service, when the configuration has a valid key.
  std::optional<update::UpdaterRegistration> updater;
  // The display the presenter window was opened on, while it is open.
  std::optional<shell::MonitorInfo> presenterDisplay;
  // Set when an installed update asks for a restart: run() starts this
  // program once the event loop has ended.
  std::optional<std::filesystem::path> restartInto;
};

}  // namespace orlavex
