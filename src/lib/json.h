#pragma once
// The JSON type of the bridge. Ordered, so that records leave the host with
// their keys in the order they are built (for example a verse record's
// book, bookShort, chapter, verse, text, translation).
#include <nlohmann/json.hpp>

namespace orlavex {
using Json = nlohmann::ordered_json;
}
