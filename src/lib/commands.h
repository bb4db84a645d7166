#pragma once
// The command table: every native command by its exact name, and dispatch of
// page calls to it.
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/args.h"
#include "shell/shell.h"

namespace orlavex {

// A synchronous command runs on the main thread and answers at once.
using SyncCommand = Result<Json> (*)(AppState&, const Args&);
// An asynchronous command answers later through `reply` (from any thread the
// shell's task runtime uses; the shell marshals the reply to the page).
using AsyncCommand = void (*)(AppState&, const Args&, const std::string& windowLabel, shell::ReplyFn reply);

struct CommandEntry {
  const char* name;
  SyncCommand sync = nullptr;
  AsyncCommand async = nullptr;
};

const std::vector<CommandEntry>& commandTable();

// Looks the name up (exact, case-sensitive), decodes the arguments and runs
// the command; every failure reaches `reply` as text, never as an exception.
void dispatch(AppState& state, const shell::Invocation& invocation, shell::ReplyFn reply);

}  // namespace orlavex
