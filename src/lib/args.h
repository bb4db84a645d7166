#pragma once
// Typed decoding of a command's argument object. A command lists its
// parameters (key and type) once, in the order of its table row; the decoder
// reads them in that order and the first bad one decides the error text.
// Keys the command does not take are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bibletext/result.h"
#include "lib/json.h"

namespace orlavex {

// A progress channel the page created and passed as an argument; the bridge
// script sends it as "__CHANNEL__:<id>". Messages go back to the window that
// made the call.
struct Channel {
  std::string windowLabel;
  std::uint64_t id = 0;
};

// A platform-word unsigned integer that may be absent or null.
using OptionalIndex = std::optional<std::uint64_t>;

class Args {
 public:
  Args(std::string_view command, const Json& object, std::string windowLabel = {})
      : command_(command), object_(object), windowLabel_(std::move(windowLabel)) {}

  // Supported types: std::string, std::uint32_t, bool, OptionalIndex, Channel.
  template <typename T>
  Result<T> get(const char* key) const;

 private:
  const Json* find(const char* key) const;
  Error missing(const char* key) const;
  Error invalid(const char* key, const std::string& decoderMessage) const;

  std::string command_;
  const Json& object_;
  std::string windowLabel_;
};

template <> Result<std::string> Args::get<std::string>(const char* key) const;
template <> Result<std::uint32_t> Args::get<std::uint32_t>(const char* key) const;
template <> Result<bool> Args::get<bool>(const char* key) const;
template <> Result<OptionalIndex> Args::get<OptionalIndex>(const char* key) const;
template <> Result<Channel> Args::get<Channel>(const char* key) const;

// The decoder's description of a value, as used in "invalid type: ..." texts.
std::string describeJsonValue(const Json& value);

}  // namespace orlavex
