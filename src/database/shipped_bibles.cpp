// Copies the shipped Bibles into the local verse store, book by book.
#include "database/shipped_bibles.h"

#include <utility>
#include <vector>

#include "bibletext/book_table.h"
#include "bibletext/sqlite.h"
#include "database/database.h"

namespace orlavex::database {

namespace {

using bibletext::lastError;
using bibletext::prepare;

Result<std::vector<std::pair<std::string, std::int64_t>>> shippedCounts(sqlite3* db) {
  auto stmt = prepare(db, "SELECT translation, COUNT(*) FROM shipped.verses GROUP BY translation ORDER BY translation");
  if (!stmt) return fail(stmt.error());
  std::vector<std::pair<std::string, std::int64_t>> counts;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt->get(), 0);
    counts.emplace_back(text ? reinterpret_cast<const char*>(text) : "", sqlite3_column_int64(stmt->get(), 1));
  }
  if (rc != SQLITE_DONE) return fail(lastError(db));
  return counts;
}

Result<std::int64_t> localCount(sqlite3* db, const std::string& translation) {
  auto stmt = prepare(db, "SELECT COUNT(*) FROM main.verses WHERE translation = ?1");
  if (!stmt) return fail(stmt.error());
  bibletext::bindText(stmt->get(), 1, translation);
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return fail(lastError(db));
  return sqlite3_column_int64(stmt->get(), 0);
}

Result<std::size_t> copyBook(sqlite3* db, const std::string& translation, std::string_view code) {
  auto transaction = bibletext::Transaction::beginImmediate(db);
  if (!transaction) return fail(transaction.error());
  auto stmt = prepare(db,
                      "INSERT OR IGNORE INTO main.verses (book, book_short, chapter, verse, text, translation) "
                      "SELECT book, book_short, chapter, verse, text, translation FROM shipped.verses "
                      "WHERE translation = ?1 AND book_short = ?2 ORDER BY chapter, verse");
  if (!stmt) return fail(stmt.error());
  bibletext::bindText(stmt->get(), 1, translation);
  bibletext::bindText(stmt->get(), 2, code);
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return fail(lastError(db));
  const auto added = static_cast<std::size_t>(sqlite3_changes(db));
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return added;
}

}  // namespace

Result<FillReport> fillFromShippedBibles(const std::filesystem::path& localDb, const std::filesystem::path& shipped,
                                         const std::function<bool(const FillStep&)>& onStep) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(shipped, ec))
    return fail("the shipped Bibles " + shipped.string() + " are missing");
  auto connection = openAndPrepare(localDb);
  if (!connection) return fail(connection.error());
  sqlite3* db = connection->get();
  // The copy writes each page of the new tables about once, so the large
  // cache the reading connection keeps for searches buys it nothing. With
  // 1 MiB here and a small cache for the shipped file (below) the copy writes
  // the same to disk as with 4 MiB or more (pages let go early land in the
  // write-ahead log, as they would at commit) for a few percent more CPU, and
  // the heap it holds while the first screen is up drops from 8 MiB to 3.
  if (auto cache = bibletext::runScript(db, "PRAGMA cache_size = -1024"); !cache) return fail(cache.error());

  // The shipped file is only ever read.
  auto attach = prepare(db, "ATTACH DATABASE ?1 AS shipped");
  if (!attach) return fail(attach.error());
  const std::string shippedUri = shipped.string();
  bibletext::bindText(attach->get(), 1, shippedUri);
  if (sqlite3_step(attach->get()) != SQLITE_DONE) return fail("cannot read " + shippedUri + ": " + lastError(db));
  attach->reset();
  // Each book's rows are read once, in the order they are stored: an attached
  // file would otherwise get SQLite's default cache of 2 MiB of its own.
  if (auto cache = bibletext::runScript(db, "PRAGMA shipped.cache_size = -256"); !cache) return fail(cache.error());

  auto counts = shippedCounts(db);
  if (!counts) return fail("cannot read " + shippedUri + ": " + counts.error());
  std::vector<std::string> missing;
  for (const auto& [translation, count] : *counts) {
    auto stored = localCount(db, translation);
    if (!stored) return fail(stored.error());
    if (*stored < count) missing.push_back(translation);
  }

  FillReport report;
  FillStep step;
  step.total = missing.size() * bibletext::kBooks.size();
  if (missing.empty()) return report;
  step.translation = missing.front();
  if (!onStep(step)) return report;
  for (const auto& translation : missing) {
    step.translation = translation;
    for (const auto& book : bibletext::kBooks) {
      auto added = copyBook(db, translation, book.code);
      if (!added) return fail(added.error());
      report.versesAdded += *added;
      ++report.booksFilled;
      ++step.done;
      if (!onStep(step)) return report;
    }
  }
  return report;
}

}  // namespace orlavex::database
