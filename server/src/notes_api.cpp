// Personal verse notes. A note belongs to its author; a shared note is also
// readable by members of the author's church.
#include <nlohmann/json.hpp>

#include <regex>

#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"
#include "json_body.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

constexpr std::size_t kMaxContent = 20000;
constexpr std::size_t kMaxTags = 30;
constexpr std::size_t kMaxTag = 60;

// BOOK.CHAPTER or BOOK.CHAPTER.VERSE, the book as a code such as JHN or 1SA.
bool isNoteReference(const std::string& ref) {
  static const std::regex pattern(R"(^[1-3]?[A-Za-z]{2,4}\.[0-9]{1,3}(\.[0-9]{1,3})?$)");
  return ref.size() <= 16 && std::regex_match(ref, pattern);
}

std::vector<std::string> cleanTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) {
    std::string tag = trim(t);
    if (tag.empty()) continue;
    if (tag.size() > kMaxTag) throw badRequest("A tag can be at most 60 characters long.");
    out.push_back(std::move(tag));
  }
  if (out.size() > kMaxTags) throw badRequest("A note can have at most 30 tags.");
  return out;
}

constexpr const char* kNoteColumns = "id, user_id, verse_ref, content, tags, is_shared, created_at, updated_at";

nlohmann::json noteJson(const Statement& row) {
  auto tags = nlohmann::json::parse(row.text(4), nullptr, false);
  return {{"id", row.text(0)},
          {"userId", row.text(1)},
          {"verseRef", row.text(2)},
          {"content", row.text(3)},
          {"tags", tags.is_array() ? tags : nlohmann::json::array()},
          {"isShared", row.integer(5) != 0},
          {"createdAt", row.text(6)},
          {"updatedAt", row.text(7)}};
}

nlohmann::json loadNote(AppContext& ctx, const std::string& id) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kNoteColumns + " FROM notes WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw notFound("This note does not exist.");
  return noteJson(st);
}

// The note with this id, when it exists and belongs to the user.
nlohmann::json ownNote(AppContext& ctx, const User& user, const std::string& id) {
  auto note = loadNote(ctx, id);
  if (note["userId"] != user.id) throw forbidden("Only the author can change this note.");
  return note;
}

struct NoteFields {
  std::string content;
  std::vector<std::string> tags;
  bool isShared;
};

NoteFields readFields(const JsonBody& body) {
  NoteFields f;
  f.content = body.requiredString("content");
  if (trim(f.content).empty()) throw badRequest("A note needs some text.");
  if (f.content.size() > kMaxContent) throw badRequest("A note can be at most 20000 characters long.");
  f.tags = cleanTags(body.stringList("tags", false));
  f.isShared = body.optionalBool("isShared").value_or(false);
  return f;
}

HttpResponse listMine(AppContext& ctx, const User& user) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kNoteColumns +
                           " FROM notes WHERE user_id = ?1 ORDER BY created_at DESC, rowid DESC");
  st.bind(1, user.id);
  auto list = nlohmann::json::array();
  while (st.step()) list.push_back(noteJson(st));
  return jsonResponse(200, list);
}

HttpResponse listForVerse(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& ref) {
  const auto sharedOnlyText = req.queryValue("sharedOnly").value_or("false");
  if (sharedOnlyText != "true" && sharedOnlyText != "false")
    throw badRequest("The query value 'sharedOnly' must be true or false.");
  const bool sharedOnly = sharedOnlyText == "true";
  // Shared notes reach the members of the author's church; notes of people
  // without a church stay with their author.
  auto st = ctx.db.prepare(std::string("SELECT ") + kNoteColumns +
                           " FROM notes n WHERE n.verse_ref = ?1 COLLATE NOCASE AND ("
                           "  (n.user_id = ?2 AND (?3 = 0 OR n.is_shared = 1)) OR"
                           "  (n.is_shared = 1 AND ?4 IS NOT NULL AND n.user_id IN"
                           "     (SELECT id FROM users WHERE church_id = ?4 AND id <> ?2)))"
                           " ORDER BY n.created_at DESC, n.rowid DESC");
  st.bindAll(ref, user.id, sharedOnly, user.churchId);
  auto list = nlohmann::json::array();
  while (st.step()) list.push_back(noteJson(st));
  return jsonResponse(200, list);
}

HttpResponse create(AppContext& ctx, const HttpRequest& req, const User& user) {
  const auto body = JsonBody::parse(req);
  const std::string ref = trim(body.requiredString("verseRef"));
  if (!isNoteReference(ref))
    throw badRequest("The verse reference must look like BOOK.CHAPTER or BOOK.CHAPTER.VERSE, for example JHN.3.16.");
  const auto f = readFields(body);
  const std::string id = newUuid(), now = nowIso();
  ctx.db
      .prepare(
          "INSERT INTO notes (id, user_id, verse_ref, content, tags, is_shared, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)")
      .bindAll(id, user.id, ref, f.content, nlohmann::json(f.tags).dump(), f.isShared, now)
      .run();
  return jsonResponse(201, loadNote(ctx, id));
}

HttpResponse update(AppContext& ctx, const HttpRequest& req, const User& user, const std::string& id) {
  ownNote(ctx, user, id);
  const auto f = readFields(JsonBody::parse(req));
  ctx.db.prepare("UPDATE notes SET content = ?1, tags = ?2, is_shared = ?3, updated_at = ?4 WHERE id = ?5")
      .bindAll(f.content, nlohmann::json(f.tags).dump(), f.isShared, nowIso(), id)
      .run();
  return jsonResponse(200, loadNote(ctx, id));
}

}  // namespace

namespace api {

Answer listNotes(const Call& call) { return listMine(call.ctx, call.user()); }

Answer createNote(const Call& call) { return create(call.ctx, call.request, call.user()); }

Answer notesForVerse(const Call& call) { return listForVerse(call.ctx, call.request, call.user(), call.param("ref")); }

Answer updateNote(const Call& call) { return update(call.ctx, call.request, call.user(), call.param("id")); }

Answer deleteNote(const Call& call) {
  const std::string& id = call.param("id");
  ownNote(call.ctx, call.user(), id);
  call.ctx.db.prepare("DELETE FROM notes WHERE id = ?1").bindAll(id).run();
  return noContent();
}

}  // namespace api

}  // namespace orlavex::server
