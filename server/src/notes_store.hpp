// Verse notes as stored: every SQL statement about notes lives here, behind
// these few functions (the same seam a second database backend would fill).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list_answers.hpp"
#include "storage.hpp"

namespace orlavex::server {

struct Note {
  std::string id;
  std::string userId;
  std::string verseRef;
  std::string content;
  std::vector<std::string> tags;
  bool isShared = false;
  std::string createdAt;
  std::string updatedAt;
};

std::optional<Note> findNote(Database& db, const std::string& id);
// The user's notes, newest first, read into a list answer a batch at a time
// (each element the same bytes as noteJson() writes).
ListReader notesOf(Database& db, const std::string& userId);
// Notes on one verse the viewer may read, read as notesOf() reads them: their
// own (only shared ones when `sharedOnly`) and the shared notes of other
// members of their church.
ListReader notesOnVerse(Database& db, const std::string& verseRef, const std::string& viewerId,
                        const std::optional<std::string>& churchId, bool sharedOnly);
// Whether `viewerId` may see the note: the author, or a member of the
// author's church when the note is shared.
bool canSeeNote(Database& db, const Note& note, const std::string& viewerId);
std::int64_t noteCount(Database& db, const std::string& userId);
void insertNote(Database& db, const Note& note);
void updateNote(Database& db, const Note& note);  // content, tags, sharing and updatedAt
void deleteNote(Database& db, const std::string& id);

nlohmann::json noteJson(const Note& note);

}  // namespace orlavex::server
