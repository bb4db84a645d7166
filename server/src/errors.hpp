// Failures travel as ApiError from any handler to the router, which turns them
// into a JSON body with a short `title` and a `description` a person can read.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "http_types.hpp"

namespace orlavex::server {

// An exception that carries the HTTP status and both texts of the answer. The base is initialised
// first and copies description for what(); the member takes the text by move afterwards, so what()
// and description read the same.
struct ApiError : std::runtime_error {
  int status;
  std::string title;
  std::string description;
  ApiError(int status, std::string title, std::string description)
      : std::runtime_error(description), status(status), title(std::move(title)), description(std::move(description)) {}
};

// These helpers fix status and title for each kind of failure and leave the wording to the caller.
// They return the error without throwing it, so the caller writes "throw badRequest(...)".
inline ApiError badRequest(std::string description) { return {400, "Invalid request", std::move(description)}; }
inline ApiError unauthorized(std::string description = "Please sign in to continue.") {
  return {401, "Unauthorized", std::move(description)};
}
inline ApiError forbidden(std::string description) { return {403, "Forbidden", std::move(description)}; }
inline ApiError notFound(std::string description) { return {404, "Not found", std::move(description)}; }
inline ApiError methodNotAllowed() {
  return {405, "Method not allowed", "This address does not accept that kind of request."};
}
inline ApiError payloadTooLarge(std::string description = "The request body is too large.") {
  return {413, "Request too large", std::move(description)};
}
inline ApiError conflict(std::string description) { return {409, "Conflict", std::move(description)}; }

HttpResponse jsonResponse(int status, const nlohmann::json& body);
HttpResponse noContent();
HttpResponse errorResponse(int status, const std::string& title, const std::string& description);
// Turns a caught ApiError into a response with the same three values.
inline HttpResponse errorResponse(const ApiError& e) { return errorResponse(e.status, e.title, e.description); }

}  // namespace orlavex::server
