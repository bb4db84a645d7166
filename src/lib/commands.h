#pragma once
// The command table: every native command by its exact name, gathered from
// the features under src/commands/, and dispatch of page calls to it. To add
// a command, see lib/command.h.
#include <vector>

#include "lib/command.h"

namespace orlavex {

const std::vector<CommandEntry>& commandTable();

// Looks the name up in `table` (exact, case-sensitive), decodes the arguments
// and runs the command; every failure reaches `reply` as text, never as an
// exception.
void dispatch(AppState& state, const std::vector<CommandEntry>& table, const bridge::Invocation& invocation,
              ReplyFn reply);
// The same over the app's own table.
void dispatch(AppState& state, const bridge::Invocation& invocation, ReplyFn reply);

}  // namespace orlavex
