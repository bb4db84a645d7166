/*
 * Checks a notation deck before it is stored and derives the small summary for its feed card.
 * check works from the outside in: the deck's own fields, then checkSlide for each slide, which
 * passes its elements and background on. The helpers throw through refuse at the first misfit,
 * while an image background is just reported upward as a bool, because it matters to public decks
 * alone. Members that the checks do not know are neither refused nor removed. summaryOf reads the
 * same JSON but accepts any shape.
 */
#include "decks.hpp"

#include <limits>

#include "errors.hpp"
#include "util.hpp"
#include "validation.hpp"

namespace orlavex::server::decks {

namespace {

using nlohmann::json;

const char* const kImageBackgroundRefusal =
    "Public notation decks cannot include image or data URL slide backgrounds yet. Choose Only me or use a "
    "preset/solid background.";

const char* const kBackgroundTypes[] = {"preset", "solid", "gradient", "image", "motion"};

// Being [[noreturn]], it ends the check on the spot, so callers go on as if the condition held.
// Place and fault join into one sentence, such as "slide 3, element 2 has a 'x' that is not a
// number."
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw badRequest("The notation deck is not valid: " + where + " " + what);
}

std::string slideName(std::size_t i) { return "slide " + std::to_string(i + 1); }

// An optional member that must be a text of at most `max` characters.
void text(const json& owner, const char* key, const std::string& where, std::size_t max = kMaxText) {
  const auto it = owner.find(key);
  // Absent and null both count as not given; number treats them alike.
  if (it == owner.end() || it->is_null()) return;
  if (!it->is_string()) refuse(where, std::string("has a '") + key + "' that is not a text.");
  if (validation::characterCount(it->get_ref<const std::string&>()) > max)
    refuse(where, std::string("has a '") + key + "' longer than " + std::to_string(max) + " characters.");
}

void number(const json& owner, const char* key, const std::string& where) {
  const auto it = owner.find(key);
  if (it == owner.end() || it->is_null()) return;
  if (!it->is_number()) refuse(where, std::string("has a '") + key + "' that is not a number.");
}

void checkElement(const json& el, const std::string& where) {
  if (!el.is_object()) refuse(where, "is not an element.");
  text(el, "id", where, kMaxId);
  // A 'kind' may be left out, but unlike the other members it may not be null.
  const auto kind = el.find("kind");
  if (kind != el.end() && !(kind->is_string() && (*kind == "text" || *kind == "verse")))
    refuse(where, "has a 'kind' other than text or verse.");
  for (const char* key : {"x", "y", "width", "height", "fontSize"}) number(el, key, where);
  for (const char* key : {"color", "align", "fontWeight", "text", "reference", "translation"}) text(el, key, where);
  const auto show = el.find("showReference");
  if (show != el.end() && !show->is_null() && !show->is_boolean())
    refuse(where, "has a 'showReference' that is not true or false.");
}

// True when a CSS background value could make the browser fetch something:
// a url() or data: reference, the image functions that take an address as a
// plain string, or a backslash, with which a CSS escape can spell any of them.
bool loadsResource(const std::string& value) {
  // Lowercased because CSS function names ignore case, so "URL(" must match too. The needles are
  // searched anywhere in the value, which also catches prefixed forms such as
  // "-webkit-image-set(".
  const std::string v = toLower(value);
  if (v.find('\\') != std::string::npos) return true;
  for (const char* needle : {"url(", "data:", "image-set(", "image(", "cross-fade(", "element(", "src("})
    if (v.find(needle) != std::string::npos) return true;
  return false;
}

// True when the background is an image, or its value could load one.
bool checkBackground(const json& bg, const std::string& where) {
  if (bg.is_null()) return false;
  if (!bg.is_object()) refuse(where, "has a background that is not an object.");
  text(bg, "type", where);
  text(bg, "value", where, std::numeric_limits<std::size_t>::max());  // an image's size counts against the deck's
  text(bg, "textTone", where);
  const auto type = bg.find("type");
  const auto value = bg.find("value");
  // An unlisted type is not refused; it leaves known false, and then the value alone decides.
  // known also guards the dereference of type below, which may be absent.
  bool known = false;
  if (type != bg.end() && type->is_string())
    for (const char* t : kBackgroundTypes) known = known || *type == t;
  const bool image = known && *type == "image";
  // Examined whatever the type says: a "solid" background with the value "url(a.png)" still counts
  // as an image.
  const bool loads = value != bg.end() && value->is_string() && loadsResource(value->get_ref<const std::string&>());
  return image || loads;
}

bool checkSlide(const json& slide, std::size_t index) {
  const std::string where = slideName(index);
  if (!slide.is_object()) refuse(where, "is not a slide.");
  for (const char* key : {"title", "text", "source"}) text(slide, key, where);
  text(slide, "verseRef", where, kMaxId);
  const auto elements = slide.find("elements");
  if (elements != slide.end() && !elements->is_null()) {
    if (!elements->is_array()) refuse(where, "has 'elements' that are not a list.");
    // Exactly 24 elements pass; a list of 25 is refused.
    if (elements->size() > kMaxSlideElements)
      refuse(where, "has more than " + std::to_string(kMaxSlideElements) + " elements.");
    for (std::size_t i = 0; i < elements->size(); ++i)
      checkElement((*elements)[i], where + ", element " + std::to_string(i + 1));
  }
  const auto bg = slide.find("background");
  return bg != slide.end() && checkBackground(*bg, where);
}

}  // namespace

json summaryOf(const json& deck) {
  // All four keys exist from the start, so an odd deck yields defaults instead of missing members.
  json summary = {{"id", nullptr}, {"title", ""}, {"slideCount", 0}, {"firstSlide", nullptr}};
  if (!deck.is_object()) return summary;
  if (const auto id = deck.find("id"); id != deck.end() && id->is_string()) summary["id"] = *id;
  if (const auto title = deck.find("title"); title != deck.end() && title->is_string()) summary["title"] = *title;
  const auto slides = deck.find("slides");
  if (slides == deck.end() || !slides->is_array() || slides->empty()) return summary;
  summary["slideCount"] = slides->size();
  const json& first = slides->front();
  // Measured as serialized bytes; the replace handler keeps invalid UTF-8 from making dump throw.
  // slideCount is already set, so an oversized first slide just leaves firstSlide null.
  if (first.dump(-1, ' ', false, json::error_handler_t::replace).size() <= kMaxPreviewSlideBytes)
    summary["firstSlide"] = first;
  return summary;
}

CheckedDeck check(const json& deck, bool isPublic) {
  if (!deck.is_object()) throw badRequest("The field 'deck' must be a notation deck or null.");
  const auto title = deck.find("title");
  const auto slides = deck.find("slides");
  if (title == deck.end() || !title->is_string() || slides == deck.end() || !slides->is_array())
    throw badRequest("The notation deck must have a title and a list of slides.");
  if (trim(title->get<std::string>()).empty()) refuse("its title", "is empty.");
  text(deck, "title", "the deck");
  text(deck, "id", "the deck", kMaxId);
  text(deck, "createdAt", "the deck", kMaxId);
  text(deck, "updatedAt", "the deck", kMaxId);
  if (slides->empty()) refuse("the deck", "has no slides.");
  if (slides->size() > kMaxSlides) refuse("the deck", "has more than " + std::to_string(kMaxSlides) + " slides.");
  bool hasImage = false;
  // checkSlide stands left of || so that it runs for every slide; the other way round, one image
  // would short-circuit the checks of the slides after it.
  for (std::size_t i = 0; i < slides->size(); ++i) hasImage = checkSlide((*slides)[i], i) || hasImage;
  if (isPublic && hasImage) throw badRequest(kImageBackgroundRefusal);

  CheckedDeck out;
  // The size limit applies to this compact text, the form that is stored, and not to what the
  // client sent; exactly 1048576 bytes still pass.
  out.json = deck.dump(-1, ' ', false, json::error_handler_t::replace);
  if (out.json.size() > kMaxDeckBytes)
    throw payloadTooLarge("A notation deck can be at most " + std::to_string(kMaxDeckBytes / 1024) +
                          " KiB, images included. Use fewer or smaller background images.");
  out.summary = summaryOf(deck);
  return out;
}

}  // namespace orlavex::server::decks
