#pragma once
// The verse commands' table entries: get_verse, get_chapter, search_verses,
// get_book_list (the queries themselves are in verses.h).
#include <vector>

#include "lib/command.h"

namespace orlavex::verses {
std::vector<CommandEntry> verseCommands();
}
