// Prepared statements kept per connection, so a statement run on every
// search is parsed and planned once per connection (see bibletext/sqlite.h).
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bibletext/sqlite.h"

namespace orlavex::bibletext {

namespace {

// A connection keeps at most this many statements; past it (SQL text built
// per call, say) statements are prepared and finalised as usual.
constexpr std::size_t kStatementsPerConnection = 32;

struct Entry {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  std::atomic<bool> lent{false};
};

// The entries of each open connection. Entries live on the heap, so a lent
// statement's flag stays put while other entries come and go. A connection
// closed some other way than through closeConnection keeps its statements,
// which keeps SQLite from freeing it, so its address cannot come back for a
// new connection and find them.
struct Registry {
  std::mutex mutex;
  std::unordered_map<sqlite3*, std::vector<std::unique_ptr<Entry>>> byConnection;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: connections may close during exit
  return *instance;
}

}  // namespace

void CachedStatementReturn::operator()(sqlite3_stmt* stmt) const {
  if (!lent) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  lent->store(false, std::memory_order_release);
}

Result<CachedStatement> prepareCached(sqlite3* db, std::string_view sql) {
  auto& reg = registry();
  {
    std::lock_guard lock(reg.mutex);
    auto& entries = reg.byConnection[db];
    for (auto& entry : entries) {
      if (entry->sql != sql) continue;
      bool expected = false;
      if (entry->lent.compare_exchange_strong(expected, true, std::memory_order_acquire))
        return CachedStatement(entry->stmt, CachedStatementReturn{&entry->lent});
      break;  // in use further up the call: this caller gets one of its own
    }
  }
  auto stmt = prepare(db, sql);
  if (!stmt) return fail(stmt.error());
  std::lock_guard lock(reg.mutex);
  auto& entries = reg.byConnection[db];
  const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->sql == sql; });
  if (known || entries.size() >= kStatementsPerConnection) return CachedStatement(stmt->release(), {});
  auto entry = std::make_unique<Entry>();
  entry->sql = std::string(sql);
  entry->stmt = stmt->release();
  entry->lent.store(true, std::memory_order_relaxed);
  CachedStatement lent(entry->stmt, CachedStatementReturn{&entry->lent});
  entries.push_back(std::move(entry));
  return lent;
}

void closeConnection(sqlite3* db) {
  if (!db) return;
  std::vector<std::unique_ptr<Entry>> entries;
  {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.byConnection.find(db); found != reg.byConnection.end()) {
      entries = std::move(found->second);
      reg.byConnection.erase(found);
    }
  }
  for (auto& entry : entries) sqlite3_finalize(entry->stmt);
  sqlite3_close_v2(db);
}

}  // namespace orlavex::bibletext
