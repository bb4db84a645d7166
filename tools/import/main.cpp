// orlavex-import: fills the `verses` table of an Orlavex database with the
// plain text of an installed SWORD Bible module.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "bibletext/book_table.h"
#include "osis_books.h"
#include "progress.h"
#include "sword_source.h"
#include "verse_store.h"

using namespace orlavex;
using namespace orlavex::import;

namespace {

constexpr int kExitFailed = 1;  // the import itself failed
constexpr int kExitUsage = 2;   // bad command line or unknown module

// The ImporterCli test searches the help output for "--db FILE --module NAME --translation CODE",
// so a change to that wording has to be made there too.
constexpr const char* kUsage = R"(Usage:
  orlavex-import --db FILE --module NAME --translation CODE [--skip-complete]
  orlavex-import --list
  orlavex-import --help

Imports the 66 books of an installed SWORD Bible module into the verses table
of an Orlavex database as plain text (markup, notes and Strong's numbers
removed), book by book in canonical order. The database file and its tables
are created when missing. Running it again adds nothing: verses already
stored keep their rows, and only a changed text is updated.

Options:
  --db FILE            the database to fill, e.g. the app's orlavex_local.db
  --module NAME        the module's name or, when unambiguous, its
                       abbreviation (see --list), e.g. engKJV2006eb or KJV
  --translation CODE   the translation code stored with each verse, e.g. KJV;
                       upper case, as the app asks for it
  --skip-complete      do nothing when every verse of the module is stored
                       already for this translation
  --list               show the installed Bible modules
  --help               show this text

Modules are looked up where SWORD looks: the directories named by SWORD_PATH,
~/.sword and the system's (on Debian /usr/share/sword; packages
sword-text-kjv and sword-text-web).

Exit status: 0 on success, 1 when the import failed (the database keeps every
book finished before the failure), 2 on a bad command line or unknown module.
)";

// An empty optional means the option was not given, which differs from an empty value. parse
// relies on this to catch repeats, and main to demand the three required options.
struct Options {
  std::optional<std::string> db;
  std::optional<std::string> module;
  std::optional<std::string> translation;
  bool skipComplete = false;
  bool list = false;
  bool help = false;
};

// Also used for an unknown module or one without any of the 66 books, so these exit with 2 and not
// 1.
int usageError(const std::string& message) {
  std::cerr << "orlavex-import: " << message << "\nTry 'orlavex-import --help'.\n";
  return kExitUsage;
}

// Fills `options`; answers an error text for a bad command line.
std::optional<std::string> parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and moves i past it, so the loop does not read it as an
    // option. It is taken whatever it looks like: "--db --list" sets db to "--list". Answers
    // nullopt on success.
    auto value = [&](std::optional<std::string>& into) -> std::optional<std::string> {
      if (i + 1 >= argc) return arg + " needs a value";
      if (into) return arg + " is given twice";
      into = argv[++i];
      return std::nullopt;
    };
    std::optional<std::string> problem;
    if (arg == "--db") problem = value(options.db);
    else if (arg == "--module") problem = value(options.module);
    else if (arg == "--translation") problem = value(options.translation);
    else if (arg == "--skip-complete") options.skipComplete = true;
    else if (arg == "--list") options.list = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else problem = "unknown argument '" + arg + "'";
    if (problem) return problem;
  }
  return std::nullopt;
}

// The app asks the store for upper-case codes, so anything else could never be read.
std::optional<std::string> checkTranslation(const std::string& code) {
  if (code.empty()) return "the translation code is empty";
  // The bytes must be unsigned: where char is signed, bytes of non-ASCII letters would be negative
  // and be caught by the "<= ' '" test below. As it is, digits, punctuation and bytes from 0x80 up
  // pass.
  for (unsigned char c : code) {
    if (c >= 'a' && c <= 'z') return "translation codes are upper case (e.g. KJV), not '" + code + "'";
    if (c <= ' ' || c == 0x7F) return "the translation code '" + code + "' holds white space or control characters";
  }
  return std::nullopt;
}

int listModules(SwordLibrary& library) {
  const auto bibles = library.bibles();
  if (bibles.empty()) {
    std::cout << "No SWORD Bible modules are installed (on Debian: apt-get install sword-text-kjv sword-text-web).\n";
    return 0;
  }
  // The starting widths are the lengths of the headings "Module" and "Abbreviation". As no cell is
  // then wider than its column, the unsigned subtractions in line() cannot wrap around.
  std::size_t nameWidth = 6, abbreviationWidth = 12;
  for (const auto& b : bibles) {
    nameWidth = std::max(nameWidth, b.name.size());
    abbreviationWidth = std::max(abbreviationWidth, b.abbreviation.size());
  }
  auto line = [&](const std::string& name, const std::string& abbreviation, const std::string& description) {
    // With a longest name of 12 characters, "Module" is followed by 12 - 6 + 2 = 8 spaces.
    std::cout << name << std::string(nameWidth - name.size() + 2, ' ') << abbreviation
              << std::string(abbreviationWidth - abbreviation.size() + 2, ' ') << description << "\n";
  };
  line("Module", "Abbreviation", "Description");
  for (const auto& b : bibles) line(b.name, b.abbreviation, b.description);
  return 0;
}

// Whether every verse the module has text for is stored for the translation.
Result<bool> isComplete(BibleModule& module, VerseStore& store, const std::string& translation) {
  // Stays false for a module without any verses, so such a module is never called complete and
  // runImport goes on to report it.
  bool anyVerse = false;
  for (const auto& [code, osis] : kOsisNames) {
    const auto inModule = module.storedVerses(osis);
    if (inModule.empty()) continue;
    anyVerse = true;
    auto stored = store.storedVerses(code, translation);
    if (!stored) return fail(stored.error());
    // Only the presence of a verse counts here; a stored verse with a different text still passes.
    // plainText is called just for verses missing from the store.
    for (const auto& ref : inModule)
      // An entry may hold only markup (a verse the translation leaves out); it is never stored.
      if (!stored->contains(ref) && !module.plainText(osis, ref).empty()) return false;
  }
  return anyVerse;
}

// Expects db, module and translation to be set, which main checks first. The module is looked up
// before the store is opened, so a mistyped module name does not create or touch a database.
int runImport(const Options& options) {
  const std::string& file = *options.db;
  const std::string& translation = *options.translation;

  SwordLibrary library;
  auto module = library.open(*options.module);
  if (!module) return usageError(module.error());
  int booksInModule = 0;
  // Each book found adds one. This total is what the progress display counts towards, so it uses
  // the same hasBook test as the import loop.
  for (const auto& entry : kOsisNames) booksInModule += module->hasBook(entry.second);
  if (booksInModule == 0)
    return usageError("module " + module->info().name + " holds none of the 66 books of the Protestant canon");

  auto store = VerseStore::open(file);
  if (!store) {
    std::cerr << "orlavex-import: cannot open the database " << file << ": " << store.error() << "\n";
    // Opening also brings an older file's search index up to date, which needs the write lock.
    std::cerr << "orlavex-import: nothing was changed.\n";
    return kExitFailed;
  }

  if (options.skipComplete) {
    auto complete = isComplete(*module, *store, translation);
    if (!complete) {
      std::cerr << "orlavex-import: cannot read the database " << file << ": " << complete.error() << "\n";
      return kExitFailed;
    }
    if (*complete) {
      std::cout << translation << " is already complete in " << file << " (from module " << module->info().name
                << "); nothing to do.\n";
      return 0;
    }
  }

  ProgressBar progress(stdout, isatty(STDOUT_FILENO) == 1);
  WriteCounts total;
  // booksDone counts every book gone through and drives the progress display; booksWritten counts
  // only those that had text and decides what the messages say.
  int booksDone = 0, booksWritten = 0, chapters = 0;
  // One index serves both tables, which works because osis_books.h checks at compile time that
  // they list the same codes in the same order.
  for (std::size_t i = 0; i < bibletext::kBooks.size(); ++i) {
    const auto& book = bibletext::kBooks[i];
    const std::string_view osis = kOsisNames[i].second;
    if (!module->hasBook(osis)) continue;
    progress.show(booksDone, booksInModule, book.name);
    const auto bookVerses = module->readBook(osis);
    if (!bookVerses.empty()) {
      // Each book is written by its own call, so when one fails, those before it stay stored and
      // the message below can say so.
      auto counts = store->writeBook(book, translation, bookVerses);
      if (!counts) {
        progress.finish();
        std::cerr << "orlavex-import: cannot write " << book.name << " to the database " << file << ": "
                  << counts.error() << "\n";
        if (booksWritten > 0)
          std::cerr << "orlavex-import: the " << booksWritten
                    << " books before it are stored; run the same command again to finish.\n";
        else
          std::cerr << "orlavex-import: nothing was changed.\n";
        return kExitFailed;
      }
      total += *counts;
      ++booksWritten;
      // Counts a chapter whenever the number changes, so the verses of a chapter must stand
      // together: 1, 1, 2 gives two. Starting again from 0 for each book lets chapter 1 count even
      // after a book with a single chapter.
      std::uint32_t lastChapter = 0;
      for (const auto& verse : bookVerses)
        if (verse.chapter != lastChapter) ++chapters, lastChapter = verse.chapter;
    }
    ++booksDone;
  }
  progress.show(booksDone, booksInModule, "done");
  progress.finish();

  // Reached when the module has some of the books but none gave any verse text. The command line
  // was fine, so this is a failed import and not a usage error.
  if (booksWritten == 0) {
    std::cerr << "orlavex-import: module " << module->info().name << " holds no verse text for the 66 books\n";
    return kExitFailed;
  }
  // Every verse read falls under one of the three counts, so their sum is the number read: 1
  // added, 1 updated and 31100 unchanged make 31102.
  const int versesRead = total.added + total.updated + total.unchanged;
  std::cout << "Imported " << translation << " from " << module->info().name << " into " << file << ": "
            << booksWritten << " books, " << chapters << " chapters, " << versesRead << " verses (" << total.added
            << " added, " << total.updated << " updated, " << total.unchanged << " unchanged).\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // A bad argument wins over everything, even next to --help. After that --help goes before
  // --list, and both before the check for required options, so neither needs a database.
  if (auto problem = parse(argc, argv, options)) return usageError(*problem);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.list) {
    SwordLibrary library;
    return listModules(library);
  }
  if (!options.db) return usageError("--db FILE is required");
  if (!options.module) return usageError("--module NAME is required");
  if (!options.translation) return usageError("--translation CODE is required");
  if (auto problem = checkTranslation(*options.translation)) return usageError(*problem);
  return runImport(options);
}
