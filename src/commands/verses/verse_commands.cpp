// The verse commands as the page calls them (see verse_commands.h).
#include "commands/verses/verse_commands.h"

#include "commands/verses/verses.h"

namespace orlavex::verses {

// Ties the command names the page uses to the query functions. The parameters stand in the order
// of each function's arguments after the database, so reordering either side would pass values to
// the wrong argument or fail to compile.
std::vector<CommandEntry> verseCommands() {
  return {
      databaseCommand("get_verse", getVerse, param<std::string>("book"), param<std::uint32_t>("chapter"),
                      param<std::uint32_t>("verse"), param<std::string>("translation")),
      databaseCommand("get_chapter", getChapter, param<std::string>("book"), param<std::uint32_t>("chapter"),
                      param<std::string>("translation")),
      databaseCommand("search_verses", searchVerses, param<std::string>("query"), param<std::string>("translation")),
      databaseCommand("get_book_list", getBookList),
  };
}

}  // namespace orlavex::verses
