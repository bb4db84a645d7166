// orlavex-pack-bibles: turns databases the importer filled into the compact
// Bible file shipped with the program. Only the verse rows travel (the search
// index is rebuilt by the local store as rows arrive), so the package stays
// small and the first-start fill copies plain rows.
#include <filesystem>
#include <iostream>
#include <string>

#include "bibletext/sqlite.h"

using namespace orlavex;

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE verses (
    id INTEGER PRIMARY KEY,
    book TEXT NOT NULL,
    book_short TEXT NOT NULL,
    chapter INTEGER NOT NULL,
    verse INTEGER NOT NULL,
    text TEXT NOT NULL,
    translation TEXT NOT NULL,
    UNIQUE(translation, book_short, chapter, verse)
);
)sql";

int failWith(const std::string& message) {
  std::cerr << "orlavex-pack-bibles: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "Usage: orlavex-pack-bibles OUT.db IN.db...\n"
                 "Writes the verses of every IN.db (filled by orlavex-import) into a new OUT.db.\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const auto partial = std::filesystem::path(out.string() + ".partial");
  std::filesystem::remove(partial);
  auto db = bibletext::openReadWrite(partial);
  if (!db) return failWith(db.error());
  if (auto made = bibletext::runScript(db->get(), kSchema); !made) return failWith(made.error());
  for (int i = 2; i < argc; ++i) {
    auto attach = bibletext::prepare(db->get(), "ATTACH DATABASE ?1 AS source");
    if (!attach) return failWith(attach.error());
    const std::string in = argv[i];
    bibletext::bindText(attach->get(), 1, in);
    if (sqlite3_step(attach->get()) != SQLITE_DONE) return failWith(in + ": " + bibletext::lastError(db->get()));
    attach->reset();
    if (auto copied = bibletext::runScript(db->get(),
                                           "INSERT OR REPLACE INTO verses (book, book_short, chapter, verse, text, translation) "
                                           "SELECT book, book_short, chapter, verse, text, translation FROM source.verses "
                                           "ORDER BY translation, id;\nDETACH DATABASE source;");
        !copied)
      return failWith(in + ": " + copied.error());
  }
  if (auto vacuumed = bibletext::runScript(db->get(), "VACUUM;"); !vacuumed) return failWith(vacuumed.error());
  db->reset();
  std::filesystem::rename(partial, out);
  return 0;
}
