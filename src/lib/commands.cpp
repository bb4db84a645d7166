// The app's command table and dispatch (see commands.h).
#include "lib/commands.h"

#include <exception>

#include "commands/credentials/credential_commands.h"
#include "commands/notes/note_commands.h"
#include "commands/presenter/presenter_commands.h"
#include "commands/update/update_commands.h"
#include "commands/verses/verse_commands.h"

namespace orlavex {

// The table is built on the first call and kept for the life of the program, so the reference, and
// the entry pointers dispatch takes from it, stay valid.
const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    // This order is also the lookup order: dispatch stops at the first match, so a name repeated
    // by a later feature would never be reached.
    for (auto feature : {verses::verseCommands, notes::noteCommands, credentials::credentialCommands,
                         presenter::presenterCommands, update::updateCommands})
      for (auto& entry : feature()) all.push_back(std::move(entry));
    return all;
  }();
  return table;
}

void dispatch(AppState& state, const std::vector<CommandEntry>& table, const bridge::Invocation& invocation,
              ReplyFn reply) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : table) {
    if (invocation.command == candidate.name) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) {
    reply(fail("Command " + invocation.command + " not found"));
    return;
  }
  const Json noArgs = Json::object();
  // A call that carries no arguments arrives as null and is read as an empty object.
  const Args args(entry->name, invocation.args.is_null() ? noArgs : invocation.args, invocation.windowLabel);
  try {
    if (entry->sync) {
      reply(entry->sync(state, args));
    } else {
      // `reply` is passed without a move, so the catch below can still answer if the command
      // throws before it returns.
      entry->async(state, args, reply);
    }
  } catch (const std::exception& e) {
    reply(fail(e.what()));
  }
}

void dispatch(AppState& state, const bridge::Invocation& invocation, ReplyFn reply) {
  dispatch(state, commandTable(), invocation, std::move(reply));
}

}  // namespace orlavex
