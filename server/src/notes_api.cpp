// Personal verse notes. A note belongs to its author; a shared note is also
// readable by members of the author's church. Anyone else's note reads as
// absent, so its id reveals nothing.
#include <nlohmann/json.hpp>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "notes_store.hpp"
#include "storage_quota.hpp"
#include "util.hpp"
#include "validation.hpp"

namespace orlavex::server {

namespace {

namespace check = validation;

// The note with this id when it belongs to the user. Someone else's note is
// refused as forbidden only when the user can see it anyway.
Note ownNote(AppContext& ctx, const User& user, const std::string& id) {
  auto note = findNote(ctx.db, id);
  if (!note || !canSeeNote(ctx.db, *note, user.id)) throw notFound("This note does not exist.");
  if (note->userId != user.id) throw forbidden("Only the author can change this note.");
  return *note;
}

void readFields(const JsonBody& body, Note& note) {
  note.content = body.requiredString("content");
  if (trim(note.content).empty()) throw badRequest("A note needs some text.");
  check::maxLength(note.content, check::kMaxNoteContent, "A note");
  note.tags = check::tags(body.stringList("tags", false), "note");
  note.isShared = body.optionalBool("isShared").value_or(false);
}

}  // namespace

namespace api {

Answer listNotes(const Call& call) { return streamedList(call.ctx.db, notesOf(call.ctx.db, call.user().id)); }

Answer createNote(const Call& call) {
  const auto body = JsonBody::parse(call.request);
  Note note;
  note.verseRef = check::noteReference(body, "verseRef");
  readFields(body, note);
  note.id = newUuid();
  note.userId = call.user().id;
  note.createdAt = note.updatedAt = nowIso();
  Transaction tx(call.ctx.db);
  check::withinQuota(noteCount(call.ctx.db, note.userId), check::kMaxNotesPerUser, "notes");
  StorageQuota quota(call.ctx.db, note.userId, call.ctx.settings.storagePerAccountBytes);
  insertNote(call.ctx.db, note);
  quota.check();
  tx.commit();
  return jsonResponse(201, noteJson(note));
}

Answer notesForVerse(const Call& call) {
  const auto sharedOnlyText = call.request.queryValue("sharedOnly").value_or("false");
  if (sharedOnlyText != "true" && sharedOnlyText != "false")
    throw badRequest("The query value 'sharedOnly' must be true or false.");
  const User& user = call.user();
  return streamedList(call.ctx.db,
                      notesOnVerse(call.ctx.db, call.param("ref"), user.id, user.churchId, sharedOnlyText == "true"));
}

Answer updateNote(const Call& call) {
  Note note = ownNote(call.ctx, call.user(), call.param("id"));
  readFields(JsonBody::parse(call.request), note);
  note.updatedAt = nowIso();
  Transaction tx(call.ctx.db);
  StorageQuota quota(call.ctx.db, note.userId, call.ctx.settings.storagePerAccountBytes);
  server::updateNote(call.ctx.db, note);
  quota.check();
  tx.commit();
  return jsonResponse(200, noteJson(note));
}

Answer deleteNote(const Call& call) {
  const Note note = ownNote(call.ctx, call.user(), call.param("id"));
  server::deleteNote(call.ctx.db, note.id);
  return noContent();
}

}  // namespace api

}  // namespace orlavex::server
