#pragma once
// The front end embedded in the executable at build time (generated source).
#include <cstddef>
#include <span>
#include <string_view>

namespace orlavex::shell {

struct EmbeddedAsset {
  std::string_view path;  // relative to the front end's root, e.g. "assets/index-1a2b.js"
  std::string_view mimeType;
  const unsigned char* data;
  std::size_t size;
};

// The asset served for a request path ("/", "/index.html", "/assets/x.js").
// Only exact members of the embedded set are found; nothing else is reachable.
const EmbeddedAsset* findEmbeddedAsset(std::string_view requestPath);

// For tests and diagnostics.
std::size_t embeddedAssetCount();

// Every embedded asset.
std::span<const EmbeddedAsset> embeddedAssets();

// Unmaps the pages that hold the embedded set, for a process that has served
// what it needed: they are clean pages of the executable, so a later read of
// any asset still finds its bytes (mapped again from the page cache). The
// kernel maps file pages in large blocks, so serving one small asset also
// maps its unserved neighbours; this drops them all.
void releaseEmbeddedAssetPages();

}  // namespace orlavex::shell
