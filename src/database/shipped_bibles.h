#pragma once
// Filling the local verse store from the Bibles shipped with the program, so
// an installed Orlavex reads offline from its first start. The fill runs off
// the main thread on its own connection, one book per transaction: commands
// keep answering while it runs, and a fill cut short (the app closed, the
// machine went down) carries on at the next start from where it stopped.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "bibletext/result.h"

namespace orlavex::database {

struct FillStep {
  std::string translation;  // e.g. "KJV"
  std::size_t done = 0;     // books finished so far, over all translations
  std::size_t total = 0;    // books to fill in this run
};

struct FillReport {
  std::size_t versesAdded = 0;
  std::size_t booksFilled = 0;
};

// Copies into `localDb` every shipped translation that the verse store holds
// fewer verses of than `shipped` does (every one, on a first start); a
// translation already complete is left alone and nothing is written. Verses
// already stored keep their rows. `onStep` is called before the first book
// (done 0) and after each one; when it answers false the fill stops after
// that book. A missing or unreadable shipped file is an error naming it.
Result<FillReport> fillFromShippedBibles(const std::filesystem::path& localDb, const std::filesystem::path& shipped,
                                         const std::function<bool(const FillStep&)>& onStep);

}  // namespace orlavex::database
