#pragma once
// Decoding of a command's argument object. Keys the command does not take are
// ignored; the first bad argument decides the error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

#include "bibletext/result.h"

namespace orlavex {



class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

  Result<std::string> string(const char* key) const;
  Result<std::uint32_t> u32(const char* key) const;
  Result<bool> boolean(const char* key) const;
  // A platform-word unsigned integer that may be absent or null.
  Result<std::optional<std::uint64_t>> optionalUsize(const char* key) const;
  // Any JSON value (for instance a progress channel); must be present.
  Result<Json> value(const char* key) const;

 private:
  const Json* find(const char* key) const;
  Error missing(const char* key) const;
  Error invalid(const char* key, const std::string& decoderMessage) const;

  std::string command_;
  const Json& object_;
};

// The decoder's description of a value, as used in "invalid type: ..." texts.
std::string describeJsonValue(const Json& value);

}  // namespace orlavex
