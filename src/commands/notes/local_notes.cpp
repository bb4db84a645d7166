/*
 * Keeps note texts under string ids in the SQLite table `local_notes`. Each function hands
 * `db.with` a callback that prepares and steps one statement; ids and texts are bound as
 * parameters, so they never become part of the SQL. A failed prepare or step comes back as a
 * failed result. Saving stamps the row with the current time, and listing sorts by that stamp.
 */
#include "commands/notes/local_notes.h"

namespace orlavex::notes {

using bibletext::bindText;
using bibletext::lastError;
using bibletext::prepare;

Status saveLocalNote(database::DbState& db, const std::string& id, const std::string& content) {
  return db.with<Unit>([&](sqlite3* conn) -> Status {
    auto stmt = prepare(conn,
                        "INSERT INTO local_notes (id, content, updated_at) VALUES (?1, ?2, datetime('now')) "
                        "ON CONFLICT(id) DO UPDATE SET content = excluded.content, updated_at = datetime('now')");
    if (!stmt) return fail(stmt.error());
    bindText(stmt->get(), 1, id);
    bindText(stmt->get(), 2, content);
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return fail(lastError(conn));
    return okStatus();
  });
}

Result<std::optional<std::string>> loadLocalNote(database::DbState& db, const std::string& id) {
  using Answer = std::optional<std::string>;
  return db.with<Answer>([&](sqlite3* conn) -> Result<Answer> {
    auto stmt = prepare(conn, "SELECT content FROM local_notes WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    bindText(stmt->get(), 1, id);
    const int rc = sqlite3_step(stmt->get());
    // No row gives an empty optional, which differs from a stored empty text.
    if (rc == SQLITE_DONE) return Answer{};
    if (rc != SQLITE_ROW) return fail(lastError(conn));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    // Asked after the text, since reading a value as text may convert it and change its size. A
    // NULL has size 0 and gives an empty string; zero bytes inside a text are kept.
    const int size = sqlite3_column_bytes(stmt->get(), 0);
    return Answer{std::string(text ? text : "", static_cast<std::size_t>(size))};
  });
}

Status deleteLocalNote(database::DbState& db, const std::string& id) {
  return db.with<Unit>([&](sqlite3* conn) -> Status {
    auto stmt = prepare(conn, "DELETE FROM local_notes WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    bindText(stmt->get(), 1, id);
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return fail(lastError(conn));
    return okStatus();
  });
}

Result<std::vector<std::string>> listLocalNotes(database::DbState& db) {
  using Ids = std::vector<std::string>;
  return db.with<Ids>([&](sqlite3* conn) -> Result<Ids> {
    // The stamps are in whole seconds, so notes saved within the same second come in no fixed
    // order.
    auto stmt = prepare(conn, "SELECT id FROM local_notes ORDER BY updated_at DESC");
    if (!stmt) return fail(stmt.error());
    Ids ids;
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
      ids.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    }
    // The loop also ends on an error; the ids read so far are then dropped.
    if (rc != SQLITE_DONE) return fail(lastError(conn));
    return ids;
  });
}

}  // namespace orlavex::notes
