// How many bytes each account keeps on the server, so that one account cannot
// fill its disk however it spreads its writes: the text of its notes, its
// community posts (decks included), its reading plans with their days and its
// reports. The database keeps a running total per account (users.stored_bytes),
// changed by triggers in the same transaction as every write, so the check
// costs one row read.
#pragma once

#include <cstdint>
#include <string>

#include "errors.hpp"
#include "storage.hpp"

namespace orlavex::server {

// Adds the running totals and their triggers to a SQLite file that lacks
// them, counting what is stored already. (PostgreSQL's migrations do the same.)
void ensureStorageQuotaSchema(Database& db);

std::int64_t storedBytes(Database& db, const std::string& userId);

// The refusal when a write would take an account past `limitBytes`.
ApiError storageFull(std::int64_t limitBytes);

// Guards one write, inside its transaction: made before the write, check()
// after it refuses (and so rolls back) a write that grew the account's total
// past the limit. A write that shrinks it always passes, so an account above
// a lowered limit can still tidy up.
class StorageQuota {
 public:
  StorageQuota(Database& db, std::string userId, std::int64_t limitBytes);
  void check();

 private:
  Database& db_;
  std::string userId_;
  std::int64_t limit_;
  std::int64_t before_;
};

}  // namespace orlavex::server
