#include "notes_store.hpp"

#include <memory>
#include <utility>

#include "json_writer.hpp"

namespace orlavex::server {

namespace {

constexpr const char* kNoteColumns = "id, user_id, verse_ref, content, tags, is_shared, created_at, updated_at";
// Rows read per batch of a list; a batch stops early once its piece is full.
constexpr std::int64_t kBatchRows = 64;

Note rowToNote(const Statement& row) {
  Note n;
  n.id = row.text(0);
  n.userId = row.text(1);
  n.verseRef = row.text(2);
  n.content = row.text(3);
  n.tags = storedTextList(row.text(4));
  n.isShared = row.integer(5) != 0;
  n.createdAt = row.text(6);
  n.updatedAt = row.text(7);
  return n;
}

// The stored tag list as the answer writes it. A list the server stored
// itself is already in exactly that form and is copied; anything else is read
// the long way.
void writeTags(JsonWriter& w, std::string_view stored) {
  if (isCompactStringArray(stored)) {
    w.raw(stored);
    return;
  }
  w.value(storedTextList(std::string(stored)));
}

// One row as noteJson() writes the note: the keys in sorted order, as the
// general serialiser orders an object's members.
void writeNoteRow(JsonWriter& w, const Statement& row) {
  w.beginObject();
  w.field("content", row.textView(3));
  w.field("createdAt", row.textView(6));
  w.field("id", row.textView(0));
  w.field("isShared", row.integer(5) != 0);
  w.key("tags");
  writeTags(w, row.textView(4));
  w.field("updatedAt", row.textView(7));
  w.field("userId", row.textView(1));
  w.field("verseRef", row.textView(2));
  w.endObject();
}

// The notes matching `filter` (which uses the parameters ?1 to ?`params`,
// bound by `bind`), newest first, read a batch of rows at a time from where
// the last batch stopped: after the last note written, by its creation time
// and row number, so that rows written in between neither repeat nor shift
// the rest.
ListReader noteRows(Database& db, std::string filter, int params, std::function<void(Statement&)> bind) {
  struct Cursor {
    std::optional<std::pair<std::string, std::int64_t>> last;  // created_at and rowid of the last note written
    bool done = false;
  };
  auto cursor = std::make_shared<Cursor>();
  // Numbered on from the filter's own, without gaps (PostgreSQL needs to know the type of each).
  const auto param = [params](int i) { return "?" + std::to_string(params + i); };
  const std::string select = std::string("SELECT ") + kNoteColumns + ", n.rowid FROM notes n WHERE (" + filter + ")";
  const std::string order = " ORDER BY n.created_at DESC, n.rowid DESC LIMIT ";
  const std::string first = select + order + param(1);
  const std::string after =
      select + " AND (n.created_at, n.rowid) < (" + param(1) + ", " + param(2) + ")" + order + param(3);
  return [&db, first, after, params, bind = std::move(bind), cursor](JsonWriter& w, const std::string& piece) {
    if (cursor->done) return false;
    auto st = db.prepare(cursor->last ? after : first);
    bind(st);
    if (cursor->last) st.bind(params + 1, cursor->last->first).bind(params + 2, cursor->last->second);
    st.bind(params + (cursor->last ? 3 : 1), kBatchRows);
    std::int64_t rows = 0;
    while (st.step()) {
      writeNoteRow(w, st);
      ++rows;
      cursor->last.emplace(st.text(6), st.integer(8));
      if (piece.size() >= kListPieceBytes) return true;
    }
    cursor->done = rows < kBatchRows;
    return !cursor->done;
  };
}

}  // namespace

std::optional<Note> findNote(Database& db, const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kNoteColumns + " FROM notes WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return rowToNote(st);
}

ListReader notesOf(Database& db, const std::string& userId) {
  return noteRows(db, "n.user_id = ?1", 1, [userId](Statement& st) { st.bind(1, userId); });
}

ListReader notesOnVerse(Database& db, const std::string& verseRef, const std::string& viewerId,
                        const std::optional<std::string>& churchId, bool sharedOnly) {
  // Shared notes reach the members of the author's church; notes of people
  // without a church stay with their author.
  std::string filter = std::string(db.dialect("n.verse_ref = ?1 COLLATE NOCASE",
                                              "ascii_lower(n.verse_ref) = ascii_lower(?1)")) +
                       " AND ("
                       "  (n.user_id = ?2 AND (?3 = 0 OR n.is_shared = 1)) OR"
                       "  (n.is_shared = 1 AND CAST(?4 AS TEXT) IS NOT NULL AND n.user_id IN"
                       "     (SELECT id FROM users WHERE church_id = ?4 AND id <> ?2)))";
  return noteRows(db, std::move(filter), 4, [verseRef, viewerId, churchId, sharedOnly](Statement& st) {
    st.bindAll(verseRef, viewerId, sharedOnly, churchId);
  });
}

bool canSeeNote(Database& db, const Note& note, const std::string& viewerId) {
  if (note.userId == viewerId) return true;
  if (!note.isShared) return false;
  auto st = db.prepare(
      "SELECT 1 FROM users a JOIN users v ON v.church_id = a.church_id WHERE a.id = ?1 AND v.id = ?2 AND "
      "a.church_id IS NOT NULL");
  st.bindAll(note.userId, viewerId);
  return st.step();
}

std::int64_t noteCount(Database& db, const std::string& userId) {
  return queryInteger(db, "SELECT COUNT(*) FROM notes WHERE user_id = ?1", userId);
}

void insertNote(Database& db, const Note& n) {
  db.prepare(
        "INSERT INTO notes (id, user_id, verse_ref, content, tags, is_shared, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bindAll(n.id, n.userId, n.verseRef, n.content, nlohmann::json(n.tags).dump(), n.isShared, n.createdAt,
               n.updatedAt)
      .run();
}

void updateNote(Database& db, const Note& n) {
  db.prepare("UPDATE notes SET content = ?1, tags = ?2, is_shared = ?3, updated_at = ?4 WHERE id = ?5")
      .bindAll(n.content, nlohmann::json(n.tags).dump(), n.isShared, n.updatedAt, n.id)
      .run();
}

void deleteNote(Database& db, const std::string& id) { db.prepare("DELETE FROM notes WHERE id = ?1").bindAll(id).run(); }

nlohmann::json noteJson(const Note& n) {
  return {{"id", n.id},           {"userId", n.userId},       {"verseRef", n.verseRef},
          {"content", n.content}, {"tags", n.tags},           {"isShared", n.isShared},
          {"createdAt", n.createdAt}, {"updatedAt", n.updatedAt}};
}

}  // namespace orlavex::server
