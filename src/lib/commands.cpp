#include "lib/commands.h"

#include <exception>

#include "commands/credentials/refresh_token.h"
#include "commands/notes/local_notes.h"

namespace orlavex {

namespace {

Json nullableText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<Json> toJson(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// The database commands need the state the setup step put in place.
Result<database::DbState*> database(AppState& state) {
  if (!state.db) return fail("the local database is not open");
  return state.db.get();
}

// --- local notes ---

Result<Json> cmdSaveLocalNote(AppState& state, const Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto content = args.string("content");
  if (!content) return fail(content.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  return toJson(notes::saveLocalNote(**db, *id, *content));
}

Result<Json> cmdLoadLocalNote(AppState& state, const Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  auto note = notes::loadLocalNote(**db, *id);
  if (!note) return fail(note.error());
  return nullableText(*note);
}

Result<Json> cmdDeleteLocalNote(AppState& state, const Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  return toJson(notes::deleteLocalNote(**db, *id));
}

Result<Json> cmdListLocalNotes(AppState& state, const Args&) {
  auto db = database(state);
  if (!db) return fail(db.error());
  auto ids = notes::listLocalNotes(**db);
  if (!ids) return fail(ids.error());
  return Json(*ids);
}

// --- refresh token in the credential store (beside the table's fourteen) ---

Result<Json> cmdGetStoredRefreshToken(AppState& state, const Args&) {
  auto token = credentials::getStoredRefreshToken(state.shell);
  if (!token) return fail(token.error());
  return nullableText(*token);
}

Result<Json> cmdSetStoredRefreshToken(AppState& state, const Args& args) {
  auto token = args.string("token");
  if (!token) return fail(token.error());
  return toJson(credentials::setStoredRefreshToken(state.shell, *token));
}

Result<Json> cmdDeleteStoredRefreshToken(AppState& state, const Args&) {
  return toJson(credentials::deleteStoredRefreshToken(state.shell));
}

}  // namespace

const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"save_local_note", cmdSaveLocalNote},
      {"load_local_note", cmdLoadLocalNote},
      {"delete_local_note", cmdDeleteLocalNote},
      {"list_local_notes", cmdListLocalNotes},
      {"get_stored_refresh_token", cmdGetStoredRefreshToken},
      {"set_stored_refresh_token", cmdSetStoredRefreshToken},
      {"delete_stored_refresh_token", cmdDeleteStoredRefreshToken},
  };
  return table;
}

void dispatch(AppState& state, const shell::Invocation& invocation, shell::ReplyFn reply) {
  const CommandEntry* entry = nullptr;
  for (const auto& candidate : commandTable()) {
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
  const Args args(entry->name, invocation.args.is_null() ? noArgs : invocation.args);
  try {
    if (entry->sync) {
      reply(entry->sync(state, args));
    } else {
      entry->async(state, args, invocation.windowLabel, reply);
    }
  } catch (const std::exception& e) {
    reply(fail(e.what()));
  }
}

}  // namespace orlavex
