// Serving a song-pack repository from a local folder, so that a church
// without internet in the sanctuary can still install language packs. The
// answers have the shapes the front end reads from the code-hosting service:
// the repository's file tree as JSON and its files as plain text.
#pragma once

#include <string>

#include "http_types.hpp"

namespace orlavex::server {

struct SongPackSource {
  std::string folder;  // the repository's working tree; empty: no packs served
  std::string repo;    // "owner/name" it answers to
};

// Whether a request belongs to the song-pack addresses (/song-packs/...).
bool isSongPackPath(const HttpRequest& request);

// Answers GET or HEAD under /song-packs/:
//   /song-packs/api/repos/OWNER/NAME/git/trees/HEAD[?recursive=1]  the file tree
//   /song-packs/raw/OWNER/NAME/main/PATH...                         one file
// Nothing outside the folder is reachable (no parent steps, no links out);
// anything else is a 404 that says what was not found.
HttpResponse serveSongPack(const SongPackSource& source, const HttpRequest& request);

}  // namespace orlavex::server
