#include "lib/commands.h"

#include <exception>

#include "commands/credentials/refresh_token.h"
#include "commands/notes/local_notes.h"
#include "commands/verses/verses.h"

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

// --- Bible verses ---

Result<Json> verseList(Result<std::vector<verses::VerseRecord>> found) {
  if (!found) return fail(found.error());
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(found->size());
  for (auto& verse : *found) list.push_back(verses::toJson(std::move(verse)));
  return list;
}

Result<Json> cmdGetVerse(AppState& state, const Args& args) {
  auto book = args.string("book");
  if (!book) return fail(book.error());
  auto chapter = args.u32("chapter");
  if (!chapter) return fail(chapter.error());
  auto verse = args.u32("verse");
  if (!verse) return fail(verse.error());
  auto translation = args.string("translation");
  if (!translation) return fail(translation.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  auto found = verses::getVerse(**db, *book, *chapter, *verse, *translation);
  if (!found) return fail(found.error());
  return *found ? verses::toJson(std::move(**found)) : Json(nullptr);
}

Result<Json> cmdGetChapter(AppState& state, const Args& args) {
  auto book = args.string("book");
  if (!book) return fail(book.error());
  auto chapter = args.u32("chapter");
  if (!chapter) return fail(chapter.error());
  auto translation = args.string("translation");
  if (!translation) return fail(translation.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  return verseList(verses::getChapter(**db, *book, *chapter, *translation));
}

Result<Json> cmdSearchVerses(AppState& state, const Args& args) {
  auto query = args.string("query");
  if (!query) return fail(query.error());
  auto translation = args.string("translation");
  if (!translation) return fail(translation.error());
  auto db = database(state);
  if (!db) return fail(db.error());
  return verseList(verses::searchVerses(**db, *query, *translation));
}

Result<Json> cmdGetBookList(AppState& state, const Args&) {
  auto db = database(state);
  if (!db) return fail(db.error());
  auto books = verses::getBookList(**db);
  if (!books) return fail(books.error());
  Json list = Json::array();
  for (auto& entry : *books) list.push_back(verses::toJson(std::move(entry)));
  return list;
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
      {"get_verse", cmdGetVerse},
      {"get_chapter", cmdGetChapter},
      {"search_verses", cmdSearchVerses},
      {"get_book_list", cmdGetBookList},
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
