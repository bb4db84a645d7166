#pragma once
// The updater's HTTP: the manifest as text and the package into a file,
// through libcurl, only from addresses the updater may trust in transit
// (https anywhere; plain http only from this machine, for local testing).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bibletext/result.h"

namespace orlavex::update {

// Fails with a sentence when `url` is neither https nor http to a loopback
// address (localhost, 127.0.0.0/8, ::1).
Status checkUpdateUrl(const std::string& url);

// GET `url` into memory, at most `maxBytes`. A status other than 2xx fails
// with "<what> request failed with status: <status>".
Result<std::string> fetchText(const std::string& url, std::size_t maxBytes);

// Called for every received chunk of the body with its length and the
// announced total (nullopt when the server sent none). Answering false stops
// the download.
using ChunkFn = std::function<bool(std::size_t chunkLength, std::optional<std::uint64_t> total)>;

// GET `url` into the new file `target`. Fails with "Download request failed
// with status: <status>" for a status other than 2xx, when the body is
// shorter than announced, the connection breaks, or more than `maxBytes`
// arrive.
Status downloadToFile(const std::string& url, const std::filesystem::path& target, std::uint64_t maxBytes,
                      const ChunkFn& onChunk);

}  // namespace orlavex::update
