#pragma once
// The local note commands' table entries: save_local_note, load_local_note,
// delete_local_note, list_local_notes (the statements are in local_notes.h).
#include <vector>

#include "lib/command.h"

namespace orlavex::notes {
std::vector<CommandEntry> noteCommands();
}
