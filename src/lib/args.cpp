// The typed argument decoder (see args.h).
#include "lib/args.h"

#include <charconv>
#include <limits>

namespace orlavex {

// Turns the JSON arguments of one command into typed C++ values, or into an error text that names
// the command and the key. Each get specialization looks its key up through find, checks the JSON
// type and, for numbers, the range, and only then converts. An absent required key is answered by
// missing, a bad value by invalid, which wraps the wording that describeJsonValue gives for it.
std::string describeJsonValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Arguments that are not an object, such as null, count as having no keys: required parameters
// then report a missing key and an OptionalIndex comes back empty. The pointer refers into
// object_, which Args holds only by reference.
const Json* Args::find(const char* key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Error Args::missing(const char* key) const {
  return fail("command " + command_ + " missing required key " + key);
}

Error Args::invalid(const char* key, const std::string& decoderMessage) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + decoderMessage);
}

template <>
Result<std::string> Args::get<std::string>(const char* key) const {
  const Json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return invalid(key, "invalid type: " + describeJsonValue(*v) + ", expected a string");
  return v->get<std::string>();
}

namespace {

// Unsigned integers: JSON numbers without sign or fraction within `max`.
std::optional<std::string> checkUnsigned(const Json& v, std::uint64_t max, const char* expected) {
  // Tested first because is_number_integer is also true for unsigned numbers. With the u32
  // maximum, 4294967295 passes and 4294967296 gives "invalid value: integer `4294967296`, expected
  // u32".
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > max) return "invalid value: " + describeJsonValue(v) + ", expected " + expected;
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    // The sign is tested before the cast, which would turn a negative number into a huge unsigned
    // one.
    if (v.get<std::int64_t>() < 0 || static_cast<std::uint64_t>(v.get<std::int64_t>()) > max)
      return "invalid value: " + describeJsonValue(v) + ", expected " + expected;
    return std::nullopt;
  }
  // Floating point numbers land here even when whole, so 3.0 is an invalid type.
  return "invalid type: " + describeJsonValue(v) + ", expected " + expected;
}

}  // namespace

template <>
Result<std::uint32_t> Args::get<std::uint32_t>(const char* key) const {
  const Json* v = find(key);
  if (!v) return missing(key);
  if (auto problem = checkUnsigned(*v, std::numeric_limits<std::uint32_t>::max(), "u32")) return invalid(key, *problem);
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

template <>
Result<bool> Args::get<bool>(const char* key) const {
  const Json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_boolean()) return invalid(key, "invalid type: " + describeJsonValue(*v) + ", expected a boolean");
  return v->get<bool>();
}

template <>
Result<OptionalIndex> Args::get<OptionalIndex>(const char* key) const {
  const Json* v = find(key);
  // Null means the same as absent here; a value of a wrong type is still an error.
  if (!v || v->is_null()) return OptionalIndex{};
  if (auto problem = checkUnsigned(*v, std::numeric_limits<std::size_t>::max(), "usize")) return invalid(key, *problem);
  return OptionalIndex{v->get<std::uint64_t>()};
}

template <>
Result<Channel> Args::get<Channel>(const char* key) const {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  const Json* v = find(key);
  if (!v) return missing(key);
  const std::string* text = v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
  // Stays empty for a non-string or a wrong prefix, so the one test below rejects those too.
  const auto digits = text && text->starts_with(kPrefix) ? std::string_view(*text).substr(kPrefix.size()) : "";
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The digits must be used up to the end: "__CHANNEL__:7" gives id 7, while "__CHANNEL__:7x"
  // stops before the x and is refused, as is a number too large for 64 bits.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return invalid(key, "invalid value: " + describeJsonValue(*v) + ", expected a channel");
  return Channel{windowLabel_, id};
}

}  // namespace orlavex
