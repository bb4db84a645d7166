// Reads a JSON request body field by field. Every missing field, wrong type or
// malformed document becomes a 400 ApiError naming the field, so handlers never
// touch raw JSON and bad input can never surface as a server error.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace orlavex::server {

class JsonBody {
 public:
  // An empty body counts as an empty object (clients send "no body" for actions).
  static JsonBody parse(const HttpRequest& request);

  bool has(const char* key) const;  // present and not null
  std::string requiredString(const char* key) const;
  std::optional<std::string> optionalString(const char* key) const;  // absent or null → nullopt
  bool requiredBool(const char* key) const;
  std::optional<bool> optionalBool(const char* key) const;
  std::int64_t requiredInt(const char* key) const;
  std::vector<std::string> stringList(const char* key, bool required) const;
  // The raw member for records stored as given (a notation deck); nullptr when absent or null.
  const nlohmann::json* raw(const char* key) const;

 private:
  explicit JsonBody(nlohmann::json doc) : doc_(std::move(doc)) {}
  nlohmann::json doc_;
};

}  // namespace orlavex::server
