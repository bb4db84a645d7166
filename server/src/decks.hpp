// Notation decks shared in community posts. A deck is checked against the
// notation model (slides, elements, backgrounds and their limits) before it is
// stored, and its card summary is made once, at write time, so reading a
// feed never parses a whole deck.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace orlavex::server::decks {

inline constexpr std::size_t kMaxSlides = 80;
inline constexpr std::size_t kMaxSlideElements = 24;
inline constexpr std::size_t kMaxText = 8000;        // any text field of the model
inline constexpr std::size_t kMaxId = 200;
inline constexpr std::size_t kMaxDeckBytes = 1024 * 1024;  // the stored deck, image backgrounds included
// A first slide larger than this (a big image background) is left out of the
// card summary; the card then shows the deck's title and slide count only.
inline constexpr std::size_t kMaxPreviewSlideBytes = 64 * 1024;

struct CheckedDeck {
  std::string json;          // the deck as stored
  nlohmann::json summary;    // id, title, slideCount, firstSlide (or null)
};

// What a feed card shows of a deck: id, title, slideCount and firstSlide
// (null when too large to preview). Reads any stored deck without refusing.
nlohmann::json summaryOf(const nlohmann::json& deck);

// Refuses (400, naming the place) a deck that does not fit the model, and a
// public one with an image or data URL background; refuses (413) an oversized one.
CheckedDeck check(const nlohmann::json& deck, bool isPublic);

}  // namespace orlavex::server::decks
