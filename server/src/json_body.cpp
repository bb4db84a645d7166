/*
 * Turns a request body into a JSON object and hands out its fields by type, throwing a bad-request
 * error that names the field when one does not fit. parse() settles the shape of the whole
 * document, and the typed getters then look their key up through raw(). A null field counts as
 * missing throughout, and no value is converted from another type.
 */
#include "json_body.hpp"

#include "errors.hpp"

namespace orlavex::server {

namespace {
constexpr int kMaxDepth = 64;

std::string field(const char* key) { return std::string("The field '") + key + "'"; }
}  // namespace

JsonBody JsonBody::parse(const HttpRequest& request) {
  // An empty or blank body counts as {}, so a request whose fields are all optional may omit it.
  if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) return JsonBody(nlohmann::json::object());
  // Deep nesting is refused: stored records are written back out recursively.
  bool tooDeep = false;
  // The outermost value has depth 0, so 65 is the first depth refused. From then on the callback
  // rejects everything, the outermost value included.
  const nlohmann::json::parser_callback_t limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t,
                                                                  nlohmann::json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  auto doc = nlohmann::json::parse(request.body, limitDepth, false);
  // Checked first, because a document refused for its depth is discarded too and would be reported
  // as invalid JSON.
  if (tooDeep) throw badRequest("The request body is nested too deeply.");
  if (doc.is_discarded()) throw badRequest("The request body is not valid JSON.");
  if (!doc.is_object()) throw badRequest("The request body must be a JSON object.");
  return JsonBody(std::move(doc));
}

bool JsonBody::has(const char* key) const {
  auto it = doc_.find(key);
  return it != doc_.end() && !it->is_null();
}

// The pointer leads into this object's own document, so it must not outlive the JsonBody.
const nlohmann::json* JsonBody::raw(const char* key) const {
  auto it = doc_.find(key);
  if (it == doc_.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty text passes; only a missing, null or non-text value is refused.
std::string JsonBody::requiredString(const char* key) const {
  const auto* v = raw(key);
  if (!v) throw badRequest(field(key) + " is required.");
  if (!v->is_string()) throw badRequest(field(key) + " must be a text.");
  return v->get<std::string>();
}

std::optional<std::string> JsonBody::optionalString(const char* key) const {
  const auto* v = raw(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw badRequest(field(key) + " must be a text or null.");
  return v->get<std::string>();
}

bool JsonBody::requiredBool(const char* key) const {
  const auto* v = raw(key);
  if (!v) throw badRequest(field(key) + " is required.");
  if (!v->is_boolean()) throw badRequest(field(key) + " must be true or false.");
  return v->get<bool>();
}

std::optional<bool> JsonBody::optionalBool(const char* key) const {
  const auto* v = raw(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw badRequest(field(key) + " must be true or false.");
  return v->get<bool>();
}

// A number written with a fraction is refused even when whole, such as 3.0.
std::int64_t JsonBody::requiredInt(const char* key) const {
  const auto* v = raw(key);
  if (!v) throw badRequest(field(key) + " is required.");
  if (!v->is_number_integer()) throw badRequest(field(key) + " must be a whole number.");
  return v->get<std::int64_t>();
}

// An optional list that is missing reads the same as []. A required one may still be empty, and a
// single item that is not a text refuses the whole list.
std::vector<std::string> JsonBody::stringList(const char* key, bool required) const {
  const auto* v = raw(key);
  if (!v) {
    if (required) throw badRequest(field(key) + " is required.");
    return {};
  }
  if (!v->is_array()) throw badRequest(field(key) + " must be a list of texts.");
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string()) throw badRequest(field(key) + " must be a list of texts.");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace orlavex::server
