// Writes JSON text straight into a string. Lists answered from many rows
// (notes) were first built as a value tree and then serialised, which cost
// more than reading the rows; this writes the same bytes in one pass.
// Strings come out exactly as the general serialiser writes them: quotes,
// backslashes and control characters escaped, other UTF-8 as it is, and
// bytes that are not UTF-8 replaced with U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlavex::server {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// The length of the valid UTF-8 sequence starting at text[i], or 0 when the
// bytes there are not one (overlong forms, surrogates and code points past
// U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// True when `json` is an array of strings written compactly, with nothing
// to escape and only valid UTF-8: exactly what this writer makes of the same
// list, so such text can go into an answer as it is.
bool isCompactStringArray(std::string_view json);

// Commas and colons are placed by the writer; the caller only says what comes
// next. Object keys are written in the order given: to match the general
// serialiser's output, give them in sorted order.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(const std::vector<std::string>& texts);
  JsonWriter& null();
  // Text that is already JSON, written as it is (the caller vouches for it).
  JsonWriter& raw(std::string_view json);

  template <typename T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

 private:
  void separate() {
    if (needComma_) out_.push_back(',');
  }
  JsonWriter& open(char c);
  JsonWriter& close(char c);

  std::string& out_;
  bool needComma_ = false;
};

}  // namespace orlavex::server
