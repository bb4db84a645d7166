// The server's one route table: every endpoint it answers, with who may call
// it, whether it reads a JSON body and how large that body may be.
//
// A new REST resource adds its rows here (handlers declared in
// api_handlers.hpp, written in `<resource>_api.cpp`), keeps its SQL in a
// storage module of its own (see accounts.cpp for the style) and its field
// limits and messages in validation.hpp.
#include "api_handlers.hpp"
#include "app.hpp"
#include "errors.hpp"

namespace orlavex::server {

namespace {

namespace limits = body_limits;

Answer negotiate(const Call& call) { return jsonResponse(200, call.ctx.hub.negotiate(call.user())); }

Answer biblePassage(const Call& call) { return handleBible(call.ctx, call.request, call.param("passage")); }
Answer bibleSearch(const Call& call) { return handleBibleSearch(call.ctx, call.request); }

// Answers that carry tokens are never kept by a browser or a proxy cache.
HttpResponse notStored(HttpResponse response) {
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("Pragma", "no-cache");
  return response;
}

Handler withTokens(Handler inner) {
  return [inner = std::move(inner)](const Call& call) -> Answer {
    // Also when the answer comes later, after the password check.
    Call marked{call.ctx, call.request, call.params, call.caller,
                [done = call.respond](HttpResponse response) { done(notStored(std::move(response))); }};
    Answer answer = inner(marked);
    if (answer.response) return notStored(std::move(*answer.response));
    return answer;
  };
}

struct Row {
  const char* method;
  const char* pattern;
  Access access;
  bool jsonBody;
  std::size_t maxBodyBytes;
  Handler handler;
};

}  // namespace

void registerApiRoutes(RouteTable& table) {
  constexpr bool json = true, none = false;
  const Row rows[] = {
      // Accounts: the sign-in calls are open. Signing out checks its own credentials: it also
      // works with an expired access token or only a refresh token, and "everywhere" needs a valid one.
      {"POST", "/api/auth/register", Access::Anyone, json, limits::kSmall, withTokens(api::registerAccount)},
      {"GET", "/api/auth/registration", Access::Anyone, none, limits::kNone, api::registrationMode},
      {"POST", "/api/auth/login", Access::Anyone, json, limits::kSmall, withTokens(api::login)},
      {"POST", "/api/auth/refresh", Access::Anyone, json, limits::kSmall, withTokens(api::refresh)},
      {"POST", "/api/auth/logout", Access::Anyone, json, limits::kSmall, api::logout},
      {"POST", "/api/auth/change-password", Access::SignedIn, json, limits::kSmall, api::changePassword},
      {"GET", "/api/users/me", Access::SignedIn, none, limits::kNone, api::getProfile},
      {"PUT", "/api/users/me", Access::SignedIn, json, limits::kSmall, api::updateProfile},

      {"GET", "/api/notes", Access::SignedIn, none, limits::kNone, api::listNotes},
      {"POST", "/api/notes", Access::SignedIn, json, limits::kNote, api::createNote},
      {"GET", "/api/notes/verse/{ref}", Access::SignedIn, none, limits::kNone, api::notesForVerse},
      {"PUT", "/api/notes/{id}", Access::SignedIn, json, limits::kNote, api::updateNote},
      {"DELETE", "/api/notes/{id}", Access::SignedIn, none, limits::kNone, api::deleteNote},

      {"GET", "/api/plans", Access::SignedIn, none, limits::kNone, api::listPlans},
      {"POST", "/api/plans", Access::SignedIn, json, limits::kPlan, api::createPlan},
      {"GET", "/api/plans/{id}", Access::SignedIn, none, limits::kNone, api::getPlan},
      {"DELETE", "/api/plans/{id}", Access::SignedIn, none, limits::kNone, api::deletePlan},
      {"POST", "/api/plans/{id}/join", Access::SignedIn, none, limits::kNone, api::joinPlan},
      {"POST", "/api/plans/{id}/progress", Access::SignedIn, json, limits::kSmall, api::recordPlanProgress},
      {"POST", "/api/plans/{id}/days", Access::SignedIn, json, limits::kPlan, api::addPlanDay},
      {"POST", "/api/plans/{id}/publish", Access::SignedIn, none, limits::kNone, api::publishPlan},
      {"POST", "/api/plans/{id}/archive", Access::SignedIn, none, limits::kNone, api::archivePlan},

      {"GET", "/api/community", Access::SignedIn, none, limits::kNone, api::communityFeed},
      {"POST", "/api/community", Access::SignedIn, json, limits::kPost, api::createPost},
      {"GET", "/api/community/{id}", Access::SignedIn, none, limits::kNone, api::getPost},
      {"PUT", "/api/community/{id}", Access::SignedIn, json, limits::kPost, api::updatePost},
      {"DELETE", "/api/community/{id}", Access::SignedIn, none, limits::kNone, api::deletePost},
      {"POST", "/api/community/{id}/reports", Access::SignedIn, json, limits::kSmall, api::reportPost},

      {"GET", "/api/admin/users", Access::Admin, none, limits::kNone, api::listUsers},
      {"GET", "/api/admin/stats", Access::Admin, none, limits::kNone, api::platformStats},
      {"PATCH", "/api/admin/users/{id}", Access::Admin, json, limits::kSmall, api::updateUser},
      {"DELETE", "/api/admin/users/{id}", Access::Admin, none, limits::kNone, api::deleteUser},
      {"POST", "/api/admin/users/{id}/reset-password", Access::Admin, none, limits::kNone, api::resetPassword},
      {"POST", "/api/admin/users/{id}/revoke-sessions", Access::Admin, none, limits::kNone, api::revokeSessions},
      {"GET", "/api/admin/registration", Access::Admin, none, limits::kNone, api::getRegistration},
      {"PUT", "/api/admin/registration", Access::Admin, json, limits::kSmall, api::setRegistration},

      // The hub client posts an empty body (as text) to negotiate.
      {"POST", "/hubs/collaboration/negotiate", Access::SignedIn, none, limits::kNone, negotiate},

      {"GET", "/bible/{passage}", Access::Anyone, none, limits::kNone, biblePassage},
      {"HEAD", "/bible/{passage}", Access::Anyone, none, limits::kNone, biblePassage},
      {"GET", "/api/bible/search", Access::Anyone, none, limits::kNone, bibleSearch},
  };
  for (const auto& row : rows) {
    Route route;
    route.method = row.method;
    route.pattern = row.pattern;
    route.access = row.access;
    route.jsonBody = row.jsonBody;
    route.maxBodyBytes = row.maxBodyBytes;
    route.handler = row.handler;
    table.add(std::move(route));
  }
}

}  // namespace orlavex::server
