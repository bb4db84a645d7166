// A connection's prepared statements kept for reuse (see bibletext/sqlite.h).
#include <string>

#include "bibletext/sqlite.h"

namespace orlavex::bibletext {

// Lends prepared statements keyed by their SQL text: prepare marks an entry as lent, and the
// handle's deleter resets the statement and frees the entry for the next caller, or finalises a
// statement the cache did not keep.
void CachedStatementReturn::operator()(sqlite3_stmt* stmt) const {
  if (!lent) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  *lent = false;
}

StatementCache::~StatementCache() {
  // This finalises lent statements too, so every handle must be gone before the cache is.
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
}

Result<CachedStatement> StatementCache::prepare(std::string_view sql) {
  const auto found = entries_.find(sql);
  if (found != entries_.end() && !found->second.lent) {
    found->second.lent = true;
    return CachedStatement(found->second.stmt, CachedStatementReturn{&found->second.lent});
  }
  auto stmt = bibletext::prepare(db_, sql);
  if (!stmt) return fail(stmt.error());
  // The empty deleter has no flag, so this statement is finalised after use.
  if (found != entries_.end() || entries_.size() >= capacity_) return CachedStatement(stmt->release(), {});
  auto& entry = entries_.emplace(std::string(sql), Entry{stmt->release(), true}).first->second;
  return CachedStatement(entry.stmt, CachedStatementReturn{&entry.lent});
}

}  // namespace orlavex::bibletext
