// Lists answered piece by piece from their rows. A member's notes can reach
// hundreds of megabytes; built whole, every slow reader held a copy. Here a
// list is read in batches of rows that each fill one piece of the answer,
// the next batch only once the socket has taken the previous piece, so a
// reader holds one piece at a time and no database reader is held while the
// client is slow. The bytes are exactly those of the whole array.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "http_types.hpp"
#include "json_writer.hpp"
#include "storage.hpp"

namespace orlavex::server {

// About how much of a list one piece holds (a piece ends after the row that reaches it).
inline constexpr std::size_t kListPieceBytes = 256 * 1024;

// Appends the list's next elements through `w` while `piece` is shorter than
// kListPieceBytes; returns false once the list has no more elements. Each call
// starts where the last one stopped (the reader keeps its own cursor).
using ListReader = std::function<bool(JsonWriter& w, const std::string& piece)>;

// The answer: its first piece read now (under the caller's borrowed readers,
// so a failure there is answered as any other), later pieces each under
// readers of their own borrowed from `db` while that piece is read.
HttpResponse streamedList(Database& db, ListReader reader);

// The whole list as one text, for callers that need it at once.
std::string wholeList(const ListReader& reader);

}  // namespace orlavex::server
