#pragma once
// The `verses` table of a local database, as the importer fills it.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bibletext/book_table.h"
#include "bibletext/sqlite.h"
#include "sword_source.h"

namespace orlavex::import {

struct WriteCounts {
  int added = 0;
  int updated = 0;    // stored before with another text or book name
  int unchanged = 0;

  WriteCounts& operator+=(const WriteCounts& other) {
    added += other.added;
    updated += other.updated;
    unchanged += other.unchanged;
    return *this;
  }
};

class VerseStore {
 public:
  // Opens the database file (creating it and the schema when missing) and
  // refuses one that can only be read.
  static Result<VerseStore> open(const std::filesystem::path& file);

  // Stores one book's verses of a translation in one transaction: all of them
  // or, on any failure, none. A verse already stored keeps its row (and so
  // its place in the storage order); only a changed text or name is updated.
  Result<WriteCounts> writeBook(const bibletext::BookInfo& book, const std::string& translation,
                                const std::vector<SourceVerse>& verses);

  // The verses of one book of a translation that the table holds.
  Result<std::set<VerseRef>> storedVerses(std::string_view code, const std::string& translation);

 private:
  explicit VerseStore(bibletext::Connection connection) : connection_(std::move(connection)) {}
  std::string errorText();

  bibletext::Connection connection_;
};

}  // namespace orlavex::import
