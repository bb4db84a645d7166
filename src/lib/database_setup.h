#pragma once
// The local database is set up off the path to the first frame: opening it,
// creating its tables and building its indexes run on a worker thread once
// the first screen has loaded, or as soon as a command needs the database,
// whichever comes first. A command that arrives before the set-up has
// finished waits for it and is answered in order afterwards, so no command
// ever sees a half-built database; after a failed set-up every one of them
// answers its error. Main thread only.
#include <functional>

#include "lib/app_state.h"

namespace orlavex {

// Records how the database will be set up; nothing runs yet.
void deferDatabaseSetup(AppState& state, std::function<Result<database::Connection>()> open,
                        std::function<void(const Status&)> finished);

// Starts the deferred set-up unless it has started already.
void startDatabaseSetup(AppState& state);

// Calls `use` with the database: at once when it is ready (or failed), else
// once the set-up has finished, which this starts when nobody has.
void withDatabase(AppState& state, std::function<void(Result<database::DbState*>)> use);

}  // namespace orlavex
