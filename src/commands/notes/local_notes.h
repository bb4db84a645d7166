#pragma once
// A small offline key-value store of note texts in `local_notes`.
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

namespace orlavex::notes {

// Inserts the note, or replaces its content; created_at keeps its first value
// and updated_at is refreshed on every save.
Status saveLocalNote(database::DbState& db, const std::string& id, const std::string& content);
Result<std::optional<std::string>> loadLocalNote(database::DbState& db, const std::string& id);
// Deleting an id that is not stored is not an error.
Status deleteLocalNote(database::DbState& db, const std::string& id);
// All ids, most recently updated first.
Result<std::vector<std::string>> listLocalNotes(database::DbState& db);

}  // namespace orlavex::notes
