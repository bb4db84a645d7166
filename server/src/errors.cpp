/*
 * Builds the server's JSON, empty and error responses, with errorResponse going through
 * jsonResponse.
 */
#include "errors.hpp"

namespace orlavex::server {

HttpResponse jsonResponse(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

HttpResponse noContent() {
  HttpResponse r;
  r.status = 204;
  // A 204 has no body, so the default JSON content type must go.
  r.contentType.clear();
  return r;
}

HttpResponse errorResponse(int status, const std::string& title, const std::string& description) {
  return jsonResponse(status, {{"status", status}, {"title", title}, {"description", description}});
}

}  // namespace orlavex::server
