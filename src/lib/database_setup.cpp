// The deferred database set-up (see database_setup.h).
#include "lib/database_setup.h"

#include <memory>
#include <utility>

namespace orlavex {

namespace {

void finishDatabaseSetup(AppState& state, Result<database::Connection> opened) {
  DatabaseSetup& setup = *state.databaseSetup;
  Status status = okStatus();
  if (opened) {
    state.db = std::make_unique<database::DbState>(std::move(*opened));
  } else {
    setup.error = opened.error();
    status = fail(opened.error());
  }
  // Answered in the order they came; an answer may queue more work, never
  // more waiting here, since the outcome is known now.
  for (auto& use : std::exchange(setup.waiting, {})) {
    if (state.db) use(state.db.get());
    else use(fail(*setup.error));
  }
  if (setup.finished) setup.finished(status);
}

}  // namespace

void deferDatabaseSetup(AppState& state, std::function<Result<database::Connection>()> open,
                        std::function<void(const Status&)> finished) {
  state.databaseSetup.emplace();
  state.databaseSetup->open = std::move(open);
  state.databaseSetup->finished = std::move(finished);
}

void startDatabaseSetup(AppState& state) {
  if (!state.databaseSetup || state.databaseSetup->started || state.db) return;
  state.databaseSetup->started = true;
  // The worker fills `outcome`; only the main thread reads it, after the worker is done.
  auto outcome = std::make_shared<std::optional<Result<database::Connection>>>();
  state.shell.runInBackground([open = state.databaseSetup->open, outcome] { outcome->emplace(open()); },
                              [&state, outcome] { finishDatabaseSetup(state, std::move(**outcome)); });
}

void withDatabase(AppState& state, std::function<void(Result<database::DbState*>)> use) {
  if (state.db) return use(state.db.get());
  if (!state.databaseSetup) return use(fail("the local database is not open"));
  if (state.databaseSetup->error) return use(fail(*state.databaseSetup->error));
  state.databaseSetup->waiting.push_back(std::move(use));
  startDatabaseSetup(state);
}

}  // namespace orlavex
