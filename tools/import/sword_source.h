#pragma once
// Bible text modules installed for SWORD (for Debian: /usr/share/sword, or the
// directories SWORD_PATH and ~/.sword name), read through libsword.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bibletext/result.h"

namespace sword {
class SWMgr;
class SWModule;
class VerseKey;
}  // namespace sword

namespace orlavex::import {

struct ModuleInfo {
  std::string name;          // SWORD's module name, e.g. "engKJV2006eb"
  std::string abbreviation;  // the module's short name, e.g. "KJV" (may be empty)
  std::string description;
};

struct SourceVerse {
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  std::string text;  // plain text, never empty
};

struct VerseRef {
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  auto operator<=>(const VerseRef&) const = default;
};

class BibleModule;

class SwordLibrary {
 public:
  SwordLibrary();
  ~SwordLibrary();
  SwordLibrary(const SwordLibrary&) = delete;
  SwordLibrary& operator=(const SwordLibrary&) = delete;

  // The installed Bible text modules, by name.
  std::vector<ModuleInfo> bibles() const;
  // A Bible text module by its exact name, or else by its abbreviation when
  // exactly one installed Bible has it.
  Result<BibleModule> open(const std::string& nameOrAbbreviation);

 private:
  std::unique_ptr<sword::SWMgr> manager_;
};

class BibleModule {
 public:
  const ModuleInfo& info() const { return info_; }
  // Whether the module's versification has the book (by OSIS name).
  bool hasBook(std::string_view osisName) const;
  // Every verse of the book that has text, in chapter and verse order, with
  // markup, notes and Strong's numbers stripped and white space normalised.
  std::vector<SourceVerse> readBook(std::string_view osisName);
  // The verses of the book for which the module stores an entry, without
  // reading their text (a fast check of what an import would bring).
  std::vector<VerseRef> storedVerses(std::string_view osisName);
  // The plain text of one verse (empty when it has none).
  std::string plainText(std::string_view osisName, VerseRef ref);

 private:
  friend class SwordLibrary;
  BibleModule(sword::SWModule* module, sword::VerseKey* key, ModuleInfo info)
      : module_(module), key_(key), info_(std::move(info)) {}
  // Calls `visit(ref)` with the key set on each verse of the book.
  template <typename Visit>
  void forEachVerse(std::string_view osisName, Visit&& visit);
  // Sets the key on one verse; false when the book is not in the module.
  bool position(std::string_view osisName, VerseRef ref);
  std::string currentPlainText();

  sword::SWModule* module_;  // owned by the library's manager
  sword::VerseKey* key_;
  ModuleInfo info_;
};

}  // namespace orlavex::import
