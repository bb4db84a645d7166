/*
 * Finds Bible modules through SWORD's manager and reads them verse by verse as plain text. A
 * BibleModule borrows the manager's module and that module's own key, so it must not outlive the
 * library that opened it. To read, a book name is resolved to a place in the versification, the
 * key is moved there, and the entry under it is marked, filtered and normalised. Two BibleModules
 * opened on the same module share its key, so moving one moves the other.
 */
#include "sword_source.h"

#include <markupfiltmgr.h>
#include <swmgr.h>
#include <swmodule.h>
#include <versekey.h>
#include <versificationmgr.h>

#include "plain_text.h"

namespace orlavex::import {

namespace {

constexpr const char* kBibleType = "Biblical Texts";

std::string configEntry(const sword::SWModule& module, const char* key) {
  const char* value = module.getConfigEntry(key);
  return value ? value : "";
}

ModuleInfo describe(const sword::SWModule& module) {
  return ModuleInfo{module.getName(), configEntry(module, "Abbreviation"), module.getDescription() ? module.getDescription() : ""};
}

// Asks for a verse key as well as the type, because the reading code addresses text by book,
// chapter and verse; open relies on this test for its own cast.
bool isBible(const sword::SWModule& module) {
  return std::string_view(module.getType()) == kBibleType && dynamic_cast<sword::VerseKey*>(module.getKey());
}

const sword::VersificationMgr::System* versificationOf(const sword::VerseKey& key) {
  return sword::VersificationMgr::getSystemVersificationMgr()->getVersificationSystem(key.getVersificationSystem());
}

}  // namespace

SwordLibrary::SwordLibrary() : manager_(std::make_unique<sword::SWMgr>(new sword::MarkupFilterMgr(sword::FMT_PLAIN))) {
  // Plain verse text only: no Strong's numbers, notes, headings, cross-references,
  // red-letter markup or transliteration, whatever else a module offers.
  for (const auto& option : manager_->getGlobalOptions()) manager_->setGlobalOption(option.c_str(), "Off");
  // Comes after the loop, which would otherwise replace this choice with Off if the option is
  // among those listed.
  manager_->setGlobalOption("Textual Variants", "Primary Reading");
}

// Defined here because unique_ptr needs the complete SWMgr to delete it, and the header only
// declares that class.
SwordLibrary::~SwordLibrary() = default;

std::vector<ModuleInfo> SwordLibrary::bibles() const {
  std::vector<ModuleInfo> found;
  for (const auto& [name, module] : manager_->getModules())
    if (isBible(*module)) found.push_back(describe(*module));
  return found;
}

Result<BibleModule> SwordLibrary::open(const std::string& nameOrAbbreviation) {
  sword::SWModule* chosen = manager_->getModule(nameOrAbbreviation.c_str());
  // A module found by its exact name settles the search: if it is no Bible, the name is not tried
  // as an abbreviation.
  if (chosen && !isBible(*chosen)) return fail("module \"" + nameOrAbbreviation + "\" is not a Bible text");
  if (!chosen) {
    int matches = 0;
    for (const auto& [name, module] : manager_->getModules()) {
      if (isBible(*module) && configEntry(*module, "Abbreviation") == nameOrAbbreviation) {
        chosen = module;
        ++matches;
      }
    }
    // With two matches, chosen holds merely the later one, so the call fails instead of picking a
    // text by listing order.
    if (matches > 1)
      return fail("several installed Bibles are abbreviated \"" + nameOrAbbreviation +
                  "\"; name one by its module name (see --list)");
  }
  if (!chosen) return fail("no installed Bible module is named \"" + nameOrAbbreviation + "\" (see --list)");
  auto* key = dynamic_cast<sword::VerseKey*>(chosen->getKey());
  key->setIntros(false);  // book and chapter introductions are not verses
  return BibleModule(chosen, key, describe(*chosen));
}

namespace {

// Where a book sits in the module's versification.
struct BookPlace {
  const sword::VersificationMgr::Book* book = nullptr;
  char testament = 0;
  char bookInTestament = 0;
};

BookPlace placeOf(const sword::VerseKey& key, std::string_view osisName) {
  const auto* system = versificationOf(key);
  const int number = system->getBookNumberByOSISName(std::string(osisName).c_str());  // 1-based over both testaments
  if (number <= 0) return {};
  // SWORD numbers books through both testaments, but the key wants them per testament. With 39 Old
  // Testament books, number 40 becomes testament 2, book 1, while getBook takes the zero-based 39.
  const int oldTestamentBooks = system->getBMAX()[0];
  const char testament = number <= oldTestamentBooks ? 1 : 2;
  return BookPlace{system->getBook(number - 1), testament,
                   static_cast<char>(testament == 1 ? number : number - oldTestamentBooks)};
}

void setKey(sword::VerseKey& key, const BookPlace& place, VerseRef ref) {
  key.setTestament(place.testament);
  key.setBook(place.bookInTestament);
  key.setChapter(static_cast<int>(ref.chapter));
  key.setVerse(static_cast<int>(ref.verse));
}

}  // namespace

template <typename Visit>
void BibleModule::forEachVerse(std::string_view osisName, Visit&& visit) {
  const BookPlace place = placeOf(*key_, osisName);
  if (!place.book) return;
  for (int chapter = 1; chapter <= place.book->getChapterMax(); ++chapter) {
    for (int verse = 1; verse <= place.book->getVerseMax(chapter); ++verse) {
      const VerseRef ref{static_cast<std::uint32_t>(chapter), static_cast<std::uint32_t>(verse)};
      setKey(*key_, place, ref);
      visit(ref);
    }
  }
}

bool BibleModule::hasBook(std::string_view osisName) const { return placeOf(*key_, osisName).book != nullptr; }

bool BibleModule::position(std::string_view osisName, VerseRef ref) {
  const BookPlace place = placeOf(*key_, osisName);
  // The bounds are tested before the key moves, because a VerseKey by default carries an excess
  // verse into the next chapter: verse 32 of a 31-verse chapter would yield another verse's text.
  if (!place.book || ref.chapter < 1 || static_cast<int>(ref.chapter) > place.book->getChapterMax() ||
      ref.verse < 1 || static_cast<int>(ref.verse) > place.book->getVerseMax(static_cast<int>(ref.chapter)))
    return false;
  setKey(*key_, place, ref);
  return true;
}

// The module's own filters do the stripping: its option filters (all options
// off: no headings or psalm titles, notes, Strong's numbers...) and then its
// strip filters (markup to plain text). Notes are marked first, so that the
// words on both sides of a note stay apart.
std::string BibleModule::currentPlainText() {
  if (!module_->hasEntry(key_)) return "";
  sword::SWBuf buffer(markNotes(module_->getRawEntryBuf().c_str()).c_str());
  // These filters recognise what to leave out by its markup, so they must run before stripFilter
  // removes it.
  module_->optionFilter(buffer, key_);
  module_->stripFilter(buffer, key_);
  return normalizeVerseText(std::string_view(buffer.c_str(), buffer.length()));
}

std::vector<SourceVerse> BibleModule::readBook(std::string_view osisName) {
  std::vector<SourceVerse> verses;
  forEachVerse(osisName, [&](VerseRef ref) {
    std::string text = currentPlainText();
    // An entry can exist and still hold no text once stripped, for instance only a heading;
    // dropping it keeps the text of a SourceVerse non-empty.
    if (!text.empty()) verses.push_back(SourceVerse{ref.chapter, ref.verse, std::move(text)});
  });
  return verses;
}

std::vector<VerseRef> BibleModule::storedVerses(std::string_view osisName) {
  std::vector<VerseRef> refs;
  forEachVerse(osisName, [&](VerseRef ref) {
    // Tests only for an entry, so the list can include verses that readBook drops as empty.
    if (module_->hasEntry(key_)) refs.push_back(ref);
  });
  return refs;
}

std::string BibleModule::plainText(std::string_view osisName, VerseRef ref) {
  return position(osisName, ref) ? currentPlainText() : "";
}

}  // namespace orlavex::import
