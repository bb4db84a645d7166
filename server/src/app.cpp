/*
 * Builds the shared AppContext and carries each request from route match to answer. App::handle()
 * finds the route, checks the body's size and type, identifies the caller when the route asks for
 * one, then runs the handler; guarded() turns what is thrown on the way into an error answer.
 * policyFor() reads the same table and limits, so the network layer can decide before a body
 * arrives. A token's claims may come from the connection's memory, but the user and session are
 * read from the database each time.
 */
#include "app.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "community_store.hpp"
#include "errors.hpp"
#include "registration.hpp"
#include "sessions.hpp"
#include "storage_quota.hpp"
#include "util.hpp"

namespace orlavex::server {

namespace {

std::string prepareDataDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create the data directory " + dir + ": " + ec.message());
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Runs as the first member initialiser of AppContext, so libsodium is ready and the data directory
// exists before the database opens, the signing secret is loaded and the dummy password is hashed.
Settings initialised(Settings s) {
  // sodium_init() returns 1 when it was already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  if (s.dataDir.empty()) throw std::runtime_error("no data directory was given");
  prepareDataDir(s.dataDir);
  return s;
}

bool isBlank(const std::string& body) { return body.find_first_not_of(" \t\r\n") == std::string::npos; }

bool isJsonContentType(const HttpRequest& request) {
  const auto* type = request.header("content-type");
  if (!type) return false;
  // "Application/JSON; charset=utf-8" is cut at the semicolon, trimmed and lower-cased before
  // comparing. Without a semicolon find() gives npos and substr() keeps the whole value.
  return toLower(trim(type->substr(0, type->find(';')))) == "application/json";
}

}  // namespace

// Members initialise in the order app.hpp declares them, so `settings` must stay first: the others
// read it, not the moved-from `s`. The hub receives a context whose throttles and dummy hash are
// not built yet.
AppContext::AppContext(Settings s)
    : settings(initialised(std::move(s))),
      db(settings.database.empty() ? settings.dataDir + "/orlavex-server.db" : settings.database),
      // With the records on PostgreSQL the Bible texts still come from SQLite:
      // the named file, or the verses table of the data directory's file.
      bibleDb(!settings.bibleDb.empty()      ? Database::openVerses(settings.bibleDb)
              : !settings.database.empty() ? Database::openVerses(settings.dataDir + "/orlavex-server.db")
                                           : nullptr),
      signer(loadOrCreateSigningSecret(settings.dataDir), static_cast<std::int64_t>(settings.accessTokenMinutes) * 60),
      hub(*this),
      signInThrottle({settings.signInFailuresPerAccount, settings.signInFailuresPerAddress,
                      std::chrono::minutes(settings.signInWindowMinutes)}),
      registrationThrottle({1, settings.registrationsPerAddress,
                            std::chrono::minutes(settings.registrationWindowMinutes)}),
      dummyPasswordHash(hashPassword(randomToken(24))) {
  // The schemas come first because the registration choice and the administrator's promotion below
  // work on this database.
  ensureSessionSchema(db);
  ensureAccountSchema(db);
  ensureStorageQuotaSchema(db);
  ensureRegistrationSchema(db);
  // Given on the command line, the mode replaces the administrator's last choice.
  if (const auto mode = registrationModeFrom(settings.registration)) {
    Transaction tx(db);
    chooseRegistration(db, *mode, false);
    tx.commit();
  }
  // The administrator is named on the server's own machine, never claimed over the network.
  if (!settings.adminEmail.empty()) promoteToAdmin(db, settings.adminEmail);
}

ApiError serverBusy() {
  return ApiError(503, "Server busy", "The server is busy right now. Please try again in a moment.", 1);
}

std::string bearerToken(const HttpRequest& request) {
  const auto* auth = request.header("authorization");
  // "bearer " is seven characters, matched in any letter case. A missing header, another scheme
  // and a blank token all yield an empty string, which authenticate() treats as not signed in.
  if (!auth || auth->size() < 7 || toLower(auth->substr(0, 7)) != "bearer ") return {};
  return trim(auth->substr(7));
}

std::optional<AccessClaims> verifiedClaims(AppContext& ctx, const std::string& token, ConnectionMemory* memory) {
  // The emptiness test keeps a connection that has remembered nothing from matching an empty token
  // and handing out default claims.
  if (memory && !memory->token.empty() && memory->token == token) {
    // This path skips verify(), so expiry has to be tested here; a token is still accepted during
    // the second named by expiresAt.
    if (memory->claims.expiresAt < nowSeconds()) return std::nullopt;
    return memory->claims;
  }
  auto claims = ctx.signer.verify(token);
  // A token that fails verification leaves the previously remembered one in place.
  if (claims && memory) {
    memory->token = token;
    memory->claims = *claims;
  }
  return claims;
}

std::optional<User> userForClaims(AppContext& ctx, const AccessClaims& claims) {
  auto user = findUserById(ctx.db, claims.userId);
  // A token issued at session version 3 stops working once the stored user is at version 4, even
  // though its signature and expiry still hold.
  if (!user || !user->isActive || user->sessionVersion != claims.sessionVersion) return std::nullopt;
  if (!sessionIsOpen(ctx.db, claims.sessionId, user->id)) return std::nullopt;
  return user;
}

std::optional<User> userForAccessToken(AppContext& ctx, const std::string& token) {
  const auto claims = ctx.signer.verify(token);
  if (!claims) return std::nullopt;
  return userForClaims(ctx, *claims);
}

User authenticate(AppContext& ctx, const HttpRequest& request) {
  const std::string token = bearerToken(request);
  if (token.empty()) throw unauthorized();
  const auto claims = verifiedClaims(ctx, token, request.connection);
  auto user = claims ? userForClaims(ctx, *claims) : std::nullopt;
  if (!user) throw unauthorized("Your session has expired. Please sign in again.");
  return *user;
}

User requireAdmin(AppContext& ctx, const HttpRequest& request) {
  User caller = authenticate(ctx, request);
  // The role comes from the user row just read, not from the token's claims, so a demoted
  // administrator is refused on the next request.
  if (caller.role != "Admin") throw forbidden("Only administrators can do this.");
  return caller;
}

// The details of database and internal errors go to stderr, while the client gets only a general
// message. An ApiError is passed on as the handler worded it.
HttpResponse guarded(const std::function<HttpResponse()>& handler) {
  try {
    return handler();
  } catch (const ApiError& e) {
    return errorResponse(e);
  } catch (const StorageError& e) {
    std::cerr << "orlavex-server: database error: " << e.what() << "\n";
    // The database server is restarting or gone: nothing was acknowledged, and trying again later may work.
    if (e.unavailable)
      return errorResponse(ApiError(503, "Database unavailable",
                                    "The server cannot reach its database right now. Please try again in a moment.", 1));
    return errorResponse(500, "Server error", "The server could not complete the request. Please try again.");
  } catch (const std::exception& e) {
    std::cerr << "orlavex-server: internal error: " << e.what() << "\n";
    return errorResponse(500, "Server error", "The server could not complete the request. Please try again.");
  }
}

App::App(Settings settings) : ctx_(std::make_unique<AppContext>(std::move(settings))) {
  fillMissingDeckSummaries(ctx_->db);
  registerApiRoutes(routes_);
}

bool App::handles(const HttpRequest& r) {
  if (r.segments.empty()) return false;
  // Unknown paths under these prefixes are claimed too, so they get handle()'s 404 instead of
  // being looked up as static content.
  if (r.segments[0] == "api" || r.segments[0] == "bible") return true;
  return r.segments.size() == 3 && r.segments[0] == "hubs" && r.segments[1] == "collaboration" &&
         r.segments[2] == "negotiate";
}

RoutePolicy App::policyFor(std::string_view method, std::string_view target) const {
  std::vector<std::string> segments;
  std::map<std::string, std::string> query;
  RoutePolicy policy;
  // A target that cannot be parsed gives the default policy, the same as a path without a route.
  if (!parseTarget(std::string(target), segments, query)) return policy;
  HttpRequest request;
  request.method = std::string(method);
  request.segments = std::move(segments);
  return policyFor(request);
}

RoutePolicy App::policyFor(const HttpRequest& request) const {
  RoutePolicy policy;
  const auto match = routes_.match(request.method, request.segments);
  if (!match.route) return policy;
  policy.found = true;
  policy.requiresAuth = match.route->access != Access::Anyone;
  policy.jsonBody = match.route->jsonBody;
  // The smaller limit wins: a route allowing 4000 bytes on a server set to 1000 gets 1000.
  // handle() applies the same minimum to the body received.
  policy.maxBodyBytes = std::min(match.route->maxBodyBytes, ctx_->settings.maxBodyBytes);
  // HEAD does not count, so a HEAD request for a passage goes through handle() on the strand.
  policy.readOnly = match.route->method == "GET";
  return policy;
}

void App::handleRead(const HttpRequest& request, Respond done) {
  // The scope ends when handle() returns, so a read-only route must finish its database work
  // before then. The second entry is null when there is no separate Bible database.
  ReadScope readers{&ctx_->db, ctx_->bibleDb.get()};
  handle(request, std::move(done));
}

void App::handle(const HttpRequest& request, Respond done) {
  AppContext& ctx = *ctx_;
  std::optional<Answer> answer;
  // `refusal` matters only if `answer` is still empty afterwards; the empty response returned on
  // success is discarded.
  HttpResponse refusal = guarded([&]() -> HttpResponse {
    auto match = routes_.match(request.method, request.segments);
    if (!match.route) {
      if (match.pathKnown) throw methodNotAllowed();
      throw notFound("There is nothing at this address.");
    }
    const Route& route = *match.route;
    if (request.body.size() > std::min(route.maxBodyBytes, ctx.settings.maxBodyBytes)) throw payloadTooLarge();
    // A browser sends text/plain across sites without asking first; JSON never.
    if (route.jsonBody && !isBlank(request.body) && !isJsonContentType(request))
      throw unsupportedMediaType("Send the request body as JSON, with the header Content-Type: application/json.");
    // `done` is copied into the call, not moved, because the refusal path below may still need it.
    Call call{ctx, request, std::move(match.params), std::nullopt, done};
    // The caller is identified after the size and type checks, so a request refused by those costs
    // no user or session lookup.
    if (route.access == Access::SignedIn) call.caller = authenticate(ctx, request);
    if (route.access == Access::Admin) call.caller = requireAdmin(ctx, request);
    answer = route.handler(call);
    return {};
  });
  // A handler that threw never answered; one that answers later calls `done` itself.
  if (!answer) return done(std::move(refusal));
  // An answer without a response means the handler took over `done`; with the default in-place
  // offload it may already have been called by now.
  if (answer->response) done(std::move(*answer->response));
}

}  // namespace orlavex::server
