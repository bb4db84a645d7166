// The local note commands as the page calls them (see note_commands.h).
#include "commands/notes/note_commands.h"

#include "commands/notes/local_notes.h"

namespace orlavex::notes {

std::vector<CommandEntry> noteCommands() {
  return {
      databaseCommand("save_local_note", saveLocalNote, param<std::string>("id"), param<std::string>("content")),
      databaseCommand("load_local_note", loadLocalNote, param<std::string>("id")),
      databaseCommand("delete_local_note", deleteLocalNote, param<std::string>("id")),
      databaseCommand("list_local_notes", listLocalNotes),
  };
}

}  // namespace orlavex::notes
